// Text as a JSON string, for camctl --json: any bytes in, valid UTF-8 JSON out.
//
//   quote, backslash                   ->  \" and \\ respectively
//   backspace, form feed, LF, CR, tab  ->  \b \f \n \r \t
//   other bytes 0x00-0x1F and 0x7F     ->  \u00XX
//   a well-formed UTF-8 sequence       ->  as it is
//   any other byte 0x80-0xFF           ->  \u00XX, the byte taken as Latin-1
//
// Well-formed UTF-8 is never escaped, so \u0080 to \u00ff in the output always stand for
// a byte that was not part of one, and the original bytes can be restored exactly.
#pragma once

#include <string>
#include <string_view>

namespace camctl {

// The bytes as a JSON string literal, quotes included.
std::string jsonString(std::string_view bytes);

}  // namespace camctl
