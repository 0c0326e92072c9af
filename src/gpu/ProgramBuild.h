#pragma once
#include <functional>

#include "platform/GlslProg.h"

// Builds one program. A compile or link failure is logged as
// "<vertex label> + <fragment label>, exception type: <type>, what: <GL log>", reported
// through onFailure, and gives an empty reference.
cinder::gl::GlslProgRef buildProgramOrReport(const cinder::gl::GlslProg::Format& format,
                                             const std::function<void()>& onFailure);
