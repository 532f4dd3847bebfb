// The instrument access code that OPLogin sends as "login *<code>". It is a
// build constant of four decimal digits; the instruments that ask for a
// login accept this code.
#pragma once

namespace orlo {

inline constexpr char kAccessCode[] = "7294";
static_assert(sizeof(kAccessCode) == 5, "the access code has four digits");

}  // namespace orlo
