/*
 * Checks that WindowSettings::textToBool reads TRUE, YES, Y and FALSE, NO, N in upper or lower
 * case, gives no value for anything else (including "1" and the empty text), and that boolToText
 * writes upper-case TRUE or FALSE.
 */
#include "app/window_settings.h"

#include <gtest/gtest.h>

#include <optional>

TEST(WindowSettings, BooleanTexts)
{
    struct Case {
        const char *text;
        std::optional<bool> value;
    };
    const Case cases[] = {{"TRUE", true}, {"YES", true}, {"Y", true}, {"true", true}, {"y", true}, {"FALSE", false},
        {"NO", false}, {"N", false}, {"no", false}, {"1", std::nullopt}, {"", std::nullopt}, {"maybe", std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(WindowSettings::textToBool(QString::fromUtf8(c.text)), c.value) << c.text;
    EXPECT_EQ(WindowSettings::boolToText(true), QStringLiteral("TRUE"));
    EXPECT_EQ(WindowSettings::boolToText(false), QStringLiteral("FALSE"));
}
