#pragma once
// The skeleton that the skinned mesh, animation and bone mask fuzz targets
// check their records against: "humanoid", four bones at rest, as the seed
// files name it.
#include "assetfmt/skeletal.h"

inline tervanix::SkeletonData const& fuzz_skeleton()
{
    static tervanix::SkeletonData const skeleton = [] {
        tervanix::SkeletonData s;
        s.id = "humanoid";
        char const* names[] = { "pelvis", "spine", "head", "arm.L" };
        for (int i = 0; i < 4; ++i) {
            tervanix::SkeletonBone bone;
            bone.name = names[i];
            if (i != 0)
                bone.parent = 0;
            s.bones.push_back(bone);
        }
        return s;
    }();
    return skeleton;
}
