// libtiff's messages about one input, as the engine hands them to callers.
#pragma once

#include <cstdint>
#include <string>

namespace pagevane {

enum class TiffMessageKind { Warning, Error };

// One message that libtiff reported while reading the input of a conversion.
struct TiffMessage {
    TiffMessageKind kind = TiffMessageKind::Error;
    std::string module;  // libtiff's module name, often the file or codec
    std::string text;
    std::uint32_t page = 0;  // the page libtiff was reading, from 1; 0: none yet
};

}  // namespace pagevane
