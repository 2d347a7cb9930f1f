// libFuzzer target for the stored-layout reader: any text read into the demo's form,
// as the program would read its resource. A text is either read or rejected with an
// EReadError whose message names the source and a line of the text; anything else
// (another exception, a crash, a leak, undefined behaviour) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ScanpaneDemoU1.h"
#include "scanpane/vcl/exception.h"
#include "vcl/layout_reader.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

namespace {

constexpr std::string_view kSource = "TFORM1";

[[noreturn]] void Fault(const std::string& what, std::string_view text)
{
    std::fprintf(stderr, "layout_reader_fuzz: %s\n--- text (%zu bytes) ---\n%.*s\n---\n", what.c_str(), text.size(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

// "TFORM1, line N[, Object]: message", with N a line the text has.
void CheckRejection(const std::string& message, std::string_view text)
{
    const std::string prefix = std::string(kSource) + ", line ";
    if (message.compare(0, prefix.size(), prefix) != 0) Fault("rejection names no line: " + message, text);
    std::size_t at = prefix.size();
    long line = 0;
    while (at < message.size() && message[at] >= '0' && message[at] <= '9' && line <= 1000000000L)
        line = line * 10 + (message[at++] - '0');
    if (at == prefix.size()) Fault("rejection names no line number: " + message, text);
    if (at >= message.size() || (message[at] != ':' && message[at] != ','))
        Fault("line number not followed by ':' or ',': " + message, text);
    long lines = 1;
    for (char c : text) lines += c == '\n';
    if (line < 1 || line > lines)
        Fault("rejection names line " + std::to_string(line) + " of a text of " + std::to_string(lines) +
                  " lines: " + message,
              text);
    const std::size_t colon = message.find(": ", at);
    if (colon == std::string::npos || colon + 2 >= message.size())
        Fault("rejection says nothing after its place: " + message, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TForm1 form(nullptr);
    try {
        vcl::ReadLayout(text, form, kSource);
        // What loading a form does next with what was read.
        form.Realign();
    } catch (const EReadError& error) {
        CheckRejection(error.what(), text);
    } catch (const std::exception& error) {
        Fault(std::string("not an EReadError: ") + error.what(), text);
    }
    return 0;
}
