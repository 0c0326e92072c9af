/*
 * Returns the text of one ASCII FBX document, assembled as the shared header, the caller's
 * definitions, then fixed Objects, Connections and Takes sections. Objects are tied together only
 * by the numeric ids in Connections. "OO" hangs a child object on a parent, and "OP" feeds it into
 * a named property of the parent. So the texture feeds the material's DiffuseColor, and each
 * animation curve feeds one channel of its curve node. Model 200 is connected to id 0, the root,
 * and the bone, geometry and material hang from it. Changing an id in Objects needs the same
 * change in every connection that names it.
 */
#pragma once
// A small ASCII FBX file of every object kind the character reads: a mesh with normals, UV sets
// and a material, a skinned bone, a blend shape with an animated weight, a texture and an
// animated stack. The reader tests' subject and a fuzz seed.
#include <string>

#include "FbxText.h"

namespace fbxsample {

// Z up, front -y, inches, with the timeline's span; definitions (a "Definitions:" block, property
// templates) go between the settings and the objects.
inline std::string asciiScene(const std::string& definitions = {})
{
    // The timeline stops at 46186158000, the same time as the last key of both curves and the end
    // of the take, while the stack's LocalStop is twice that. The polygon ends with -4, the
    // bitwise-not of index 3. The data carries edge cases: the last normal is written with an
    // exponent, the "broken" UV set has one UV pair but indices 1 and 5, and the cluster names
    // vertex 9 of a four-vertex mesh. Only the X curve feeds the translation node, so Y and Z keep
    // 2 and 3, and Layer 0 lists only the normal element.
    return fbxtext::header(2.54, 11, {2, 1, 1, -1, 0, 1},
                           R"(		P: "TimeSpanStart", "KTime", "Time", "",0
		P: "TimeSpanStop", "KTime", "Time", "",46186158000
)") + definitions +
           R"(Objects:  {
	Geometry: 100, "Geometry::Box", "Mesh" {
		Vertices: *12 {
			a: 0,0,0,1,0,0,1,1,0,
			0,1,0
		}
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		}
		LayerElementNormal: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *12 {
				a: 0,0,1,0,0,1,0,0,1,0,0,-1.5e0
			}
		}
		LayerElementUV: 0 {
			Name: "map1"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *4 { a: 0,0,1,1 }
			UVIndex: *4 { a: 0,1,1,0 }
		}
		LayerElementUV: 1 {
			Name: "broken"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *2 { a: 0,0 }
			UVIndex: *4 { a: 0,1,5,0 }
		}
		LayerElementMaterial: 0 {
			MappingInformationType: "AllSame"
			ReferenceInformationType: "IndexToDirect"
			Materials: *1 { a: 0 }
		}
		Layer: 0 { Version: 100 LayerElement:  { Type: "LayerElementNormal" TypedIndex: 0 } }
	}
	Model: 200, "Model::Box", "Mesh" {
		Version: 232
		Properties70:  {
			P: "RotationOrder", "enum", "", "",4
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
			P: "Lcl Rotation", "Lcl Rotation", "", "A",0,90,0
			P: "GeometricTranslation", "Vector3D", "Vector", "",0,0,0.5
		}
		Shading: T
		Culling: "CullingOff"
	}
	Model: 201, "Model::Bone", "LimbNode" {
		Properties70:  {
			P: "RotationActive", "bool", "", "",1
			P: "PreRotation", "Vector3D", "Vector", "",0,0,90
		}
	}
	NodeAttribute: 300, "NodeAttribute::", "LimbNode" {
		TypeFlags: "Skeleton"
	}
	Deformer: 400, "Deformer::Skin", "Skin" {
		Link_DeformAcuracy: 50
		SkinningType: "DualQuaternion"
	}
	Deformer: 401, "SubDeformer::Cluster Bone", "Cluster" {
		Indexes: *3 { a: 0,2,9 }
		Weights: *3 { a: 0.5,1,1 }
		Transform: *16 { a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 }
		TransformLink: *16 { a: 1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1 }
	}
	Deformer: 402, "Deformer::Morph", "BlendShape" {
	}
	Deformer: 403, "SubDeformer::Smile", "BlendShapeChannel" {
		DeformPercent: 25
		FullWeights: *1 { a: 100 }
	}
	Geometry: 101, "Geometry::Smile", "Shape" {
		Indexes: *1 { a: 2 }
		Vertices: *3 { a: 0,0,1 }
	}
	Material: 500, "Material::Red", "" {
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",1,0,0
		}
	}
	Texture: 600, "Texture::Skin", "" {
		FileName: "C:/art/skin.tga"
		RelativeFilename: "skin.tga"
	}
	AnimationStack: 700, "AnimStack::Walk", "" {
		Properties70:  {
			P: "LocalStart", "KTime", "Time", "",0
			P: "LocalStop", "KTime", "Time", "",92372316000
		}
	}
	AnimationLayer: 701, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 702, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",1
			P: "d|Y", "Number", "", "A",2
			P: "d|Z", "Number", "", "A",3
		}
	}
	AnimationCurve: 703, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4009
		KeyTime: *2 { a: 0,46186158000 }
		KeyValueFloat: *2 { a: 1,11 }
		KeyAttrFlags: *1 { a: 8452 }
		KeyAttrRefCount: *1 { a: 2 }
	}
	AnimationCurveNode: 704, "AnimCurveNode::DeformPercent", "" {
		Properties70:  {
			P: "d|DeformPercent", "Number", "", "A",25
		}
	}
	AnimationCurve: 705, "AnimCurve::", "" {
		KeyTime: *2 { a: 0,46186158000 }
		KeyValueFloat: *2 { a: 10,90 }
		KeyAttrFlags: *1 { a: 2 }
		KeyAttrRefCount: *1 { a: 2 }
	}
}
Connections:  {
	;Model::Box, Model::RootNode
	C: "OO",200,0
	C: "OO",201,200
	C: "OO",100,200
	C: "OO",300,201
	C: "OO",500,200
	C: "OP",600,500, "DiffuseColor"
	C: "OO",400,100
	C: "OO",401,400
	C: "OO",201,401
	C: "OO",402,100
	C: "OO",403,402
	C: "OO",101,403
	C: "OO",701,700
	C: "OO",702,701
	C: "OP",702,200, "Lcl Translation"
	C: "OP",703,702, "d|X"
	C: "OO",704,701
	C: "OP",704,403, "DeformPercent"
	C: "OP",705,704, "d|DeformPercent"
}
Takes:  {
	Current: "Walk"
	Take: "Walk" {
		FileName: "Walk.tak"
		LocalTime: 0,46186158000
		ReferenceTime: 0,46186158000
	}
}
)";
}

}  // namespace fbxsample
