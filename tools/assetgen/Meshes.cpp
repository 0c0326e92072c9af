// Mesh jobs: the room sphere and the space ship as OBJ text, the character as FBX.
#include "Assets.h"
#include "Obj.h"

namespace assetgen {

// The job's label matches the file it writes under the target directory.
ObjMesh buildRoom();
ObjMesh buildShip();

// Each job pairs its output path, relative to the target directory, with a function that takes
// that directory and returns whether every file it writes was written.
std::vector<Job> meshJobs()
{
    std::vector<Job> jobs;
    jobs.push_back({"objects/room.obj", [](const std::string& dir) {
                        ObjText text;
                        text.group = "Sphere";
                        // The room OBJ sets only a group name and leaves its other text options at
                        // ObjText's defaults.
                        const std::string obj = writeObj(buildRoom(), text);
                        return writeFile(dir + "/objects/room.obj", obj.data(), obj.size());
                    }});
    jobs.push_back({"objects/ship.obj", [](const std::string& dir) {
                        ObjText text;
                        text.mtllib = "ship.mtl";
                        text.materials = {"hull", "canopy", "engine"};
                        text.group = "Ship";
                        // Vertex positions, texture coordinates and normals are printed with 6, 5
                        // and 4 decimal places.
                        text.positionDecimals = 6;
                        text.texCoordDecimals = 5;
                        text.normalDecimals = 4;
                        const std::string obj = writeObj(buildShip(), text);
                        // The engine reads no material data; the library is there for other tools.
                        const std::string mtl =
                            "newmtl hull\nKa 0 0 0\nKd 0.55 0.57 0.6\nKs 0.4 0.4 0.4\nNs 40\n\n"
                            "newmtl canopy\nKa 0 0 0\nKd 0.05 0.08 0.12\nKs 0.9 0.9 0.9\nNs 200\n\n"
                            "newmtl engine\nKa 0 0 0\nKd 0.2 0.2 0.2\nKe 1.0 0.55 0.2\nNs 10\n";
                        // The && stops after a failed OBJ write, so the MTL file is then not
                        // written and the job reports failure.
                        return writeFile(dir + "/objects/ship.obj", obj.data(), obj.size()) &&
                               writeFile(dir + "/objects/ship.mtl", mtl.data(), mtl.size());
                    }});
    // The character is written by writeRobot straight to the given path.
    jobs.push_back({"robot.FBX", [](const std::string& dir) { return writeRobot(dir + "/robot.FBX"); }});
    return jobs;
}

}  // namespace assetgen
