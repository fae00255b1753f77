// --help and the manual page, both made from the option table in cli_texts.h.
#pragma once

#include <string>
#include <string_view>

namespace pagevane::cli {

std::string helpText();

// The manual page in man(7) markup.
std::string manPage(std::string_view version);

// "text" with each %s replaced by the next of args, in order.
std::string fillIn(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace pagevane::cli
