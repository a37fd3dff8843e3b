#pragma once

// Scala texts that the readers' tests and the tuning tables' tests both use.
namespace halvorin
{
// Seven keys a pattern, the fourth left out, seven degrees of twelve to a pattern: the white keys
// of a major scale laid on every key.
inline constexpr const char* sevenKeyMapping = "! seven.kbm\r\n"
                                               "7\r\n"
                                               "40\r\n"
                                               "100\r\n"
                                               "60\r\n"
                                               "69\r\n"
                                               "440.0\r\n"
                                               "12\r\n"
                                               "0\r\n"
                                               "2\r\n"
                                               "4\r\n"
                                               "x\r\n"
                                               "7\r\n"
                                               "9   ! sixth\r\n"
                                               "11\r\n";
} // namespace halvorin
