// camera_session.hpp as a C++ host includes it, compiled as C++11 and later with -Wall -Wextra
// -pedantic -Werror; as C++98 it must stop with its own message.
#include "camera_session.hpp"
#include "camera_session.hpp"  // a second time: the include guard

#include <type_traits>
#include <utility>

using camera_sessions::Result;
using camera_sessions::Session;

static_assert(!std::is_copy_constructible<Session>::value, "a Session owns its handle");
static_assert(!std::is_copy_assignable<Session>::value, "a Session owns its handle");
static_assert(std::is_nothrow_move_constructible<Session>::value, "a Session moves");
static_assert(std::is_nothrow_move_assignable<Session>::value, "a Session moves");
static_assert(std::is_nothrow_destructible<Session>::value, "its destructor throws nothing");
static_assert(std::is_same<decltype(std::declval<Session&>().command("status", 0)), Result>::value,
              "command returns the code and the text");
static_assert(std::is_same<decltype(std::declval<Result&>().code), camera_result_t>::value,
              "the code is the library's result type");

int main() { return 0; }
