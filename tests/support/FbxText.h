#pragma once
// The opening of an ASCII FBX 7.4 file as tools write it: the header extension and the global
// settings. A fixture appends its own Objects and Connections.
#include <sstream>
#include <string>

#include "fbx/Fbx.h"

namespace fbxtext {

// unitScaleFactor: centimetres per unit; moreProperties: further "P:" lines, each ending in a
// newline.
inline std::string header(double unitScaleFactor, int timeMode, const fbx::AxisSystem& axes = fbx::AxisSystem::openGL(),
                          const std::string& moreProperties = {})
{
    std::ostringstream out;
    const auto p = [&](const char* name, const char* type, const char* label, const auto& value) {
        out << "\t\tP: \"" << name << "\", \"" << type << "\", \"" << label << "\", \"\"," << value << "\n";
    };
    out << "; FBX 7.4.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n";
    p("UpAxis", "int", "Integer", axes.upAxis);
    p("UpAxisSign", "int", "Integer", axes.upSign);
    p("FrontAxis", "int", "Integer", axes.frontAxis);
    p("FrontAxisSign", "int", "Integer", axes.frontSign);
    p("CoordAxis", "int", "Integer", axes.coordAxis);
    p("CoordAxisSign", "int", "Integer", axes.coordSign);
    p("UnitScaleFactor", "double", "Number", unitScaleFactor);
    p("TimeMode", "enum", "", timeMode);
    out << moreProperties << "\t}\n}\n";
    return out.str();
}

}  // namespace fbxtext
