#pragma once
// An instance buffer mapped as its records for the length of a scope.
#include <cstddef>

#include "Records.h"
#include "platform/Buffer.h"

class ScopedInstanceRecords {
public:
    explicit ScopedInstanceRecords(const cinder::gl::VboRef& vbo)
        : mVbo(vbo), mRecords(static_cast<InstanceRecord*>(vbo->mapReadWrite()))
    {
    }
    ~ScopedInstanceRecords() { mVbo->unmap(); }
    ScopedInstanceRecords(const ScopedInstanceRecords&) = delete;
    ScopedInstanceRecords& operator=(const ScopedInstanceRecords&) = delete;

    InstanceRecord& operator[](std::size_t i) { return mRecords[i]; }

private:
    const cinder::gl::VboRef& mVbo;
    InstanceRecord* mRecords;
};
