# Turns a stored layout into a C++ source that registers it as a named resource.
#   cmake -DINPUT=form.layout -DOUTPUT=form_layout.cpp -DRESOURCE=TFORM1 -P embed_layout.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" ")layout\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT}: the layout contains the raw-string delimiter )layout\"")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; edit that file instead.
#include \"scanpane/vcl/resource.h\"

namespace {
const vcl::ResourceRegistration resource(\"${RESOURCE}\", R\"layout(${text})layout\");
}  // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
