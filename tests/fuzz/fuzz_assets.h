#pragma once
// What the binary asset fuzz targets share: decoding a record from the input
// bytes, and the skeleton that skinned meshes, clips and masks are checked
// against ("humanoid", four bones at rest, as the seed files name it).
#include "assetfmt/binary_file.h"
#include "assetfmt/skeletal.h"

#include <cstddef>
#include <cstdint>

template<typename Record>
tervanix::Result<Record> fuzz_decode(uint8_t const* data, size_t size)
{
    tervanix::MemorySource source({ data, size });
    tervanix::BinaryReader reader(source);
    return Record::read_from(reader);
}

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
