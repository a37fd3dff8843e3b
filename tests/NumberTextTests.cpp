/*
 * Checks how text is read as a number, both at the start of a longer text and as a whole. A table
 * of cases feeds readLeadingNumber() and compares its status, value and end position; a second
 * table feeds readWholeNumber(), which gives a value or nothing. The cases centre on exponents and
 * digit runs that would overflow an int or fall outside a double.
 */
#include "processor/NumberText.h"

#include <gtest/gtest.h>

#include <string>

using halvorin::NumberRead;
using Status = NumberRead::Status;

TEST (NumberText, LeadingNumbersAndWhatIsBeyondADouble)
{
    struct Case
    {
        std::string text;
        Status status;
        // Stays 0 for each status other than number.
        double value;
        // Index just past the number, counting leading spaces: "  +2.5 st" ends at 6. In "1e" the
        // exponent has no digits, so the number ends at 1.
        std::size_t end;
    };
    // Digits and exponent must be weighed together. A 1 in the 401st decimal place is 1e-401, too
    // small alone, but with e500 it is 1e99, an ordinary double.
    const std::string zeros (400, '0');
    const Case cases[] {
        { "0.5", Status::number, 0.5, 3 },
        { "  +2.5 st", Status::number, 2.5, 6 },
        { "-3e2x", Status::number, -300.0, 4 },
        { "1e", Status::number, 1.0, 1 },
        { ".25", Status::number, 0.25, 3 },
        { "abc", Status::none, 0.0, 0 },
        { "", Status::none, 0.0, 0 },
        { "+-1", Status::none, 0.0, 0 },
        { "nan", Status::notANumber, 0.0, 3 },
        { "-inf", Status::tooLarge, 0.0, 4 },
        // Exponents and mantissas that an int would overflow on, either way.
        { "0.5e4294967296", Status::tooLarge, 0.0, 14 },
        { "0.5e-4294967296", Status::tooSmall, 0.0, 15 },
        { "1e99999999999999999999", Status::tooLarge, 0.0, 22 },
        { "-2147483648e2147483647", Status::tooLarge, 0.0, 22 },
        { "1" + zeros, Status::tooLarge, 0.0, 401 },
        { "0." + zeros + "1", Status::tooSmall, 0.0, 403 },
        { "0." + zeros + "1e-10", Status::tooSmall, 0.0, 407 },
        { "0." + zeros + "1e500", Status::number, 1.0e99, 407 },
        { "0." + zeros + "1e1000", Status::tooLarge, 0.0, 408 },
        { "1" + zeros + "e-1000", Status::tooSmall, 0.0, 407 },
        { "-2147483648", Status::number, -2147483648.0, 11 },
    };

    for (const auto& c : cases)
    {
        const auto read = halvorin::readLeadingNumber (c.text);
        EXPECT_EQ (read.status, c.status) << c.text;
        EXPECT_EQ (read.value, c.value) << c.text;
        EXPECT_EQ (read.end, c.end) << c.text;
    }

    // The sign survives even when the size is out of range and the value reads 0.
    EXPECT_TRUE (halvorin::readLeadingNumber ("-1e-99999").negative);
    EXPECT_FALSE (halvorin::readLeadingNumber ("1e99999").negative);
}

TEST (NumberText, WholeNumbersAllowOnlySpacesAround)
{
    // Trailing text, a second number, an empty text and results outside a double all give nullopt,
    // so a caller can't mistake them for 0.
    const std::pair<const char*, std::optional<double>> cases[] {
        { " 0.25 ", 0.25 },       { "1", 1.0 },
        { "0.5x", std::nullopt }, { "", std::nullopt },
        { "1 2", std::nullopt },  { "0.5e4294967296", std::nullopt },
        { "inf", std::nullopt },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (halvorin::readWholeNumber (text), value) << text;
}
