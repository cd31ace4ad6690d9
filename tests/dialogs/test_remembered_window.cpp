/*
 * Checks that a RememberedWindow placed and closed under one name comes back at that position and
 * size when rebuilt under the same name, while a window under another name keeps the size it was
 * given.
 */
#include "dialogs/remembered_window.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RememberedWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, so the temporary config home and the single QApplication live for the whole run;
        // the variable is set before the application exists.
        static QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        static int argc = 1;
        static char name[] = "test";
        static char *argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
};

TEST_F(RememberedWindowTest, ComesBackWhereItWasLeftUnderItsOwnName)
{
    {
        RememberedWindow window(QStringLiteral("frmEvents"));
        window.show();
        window.setGeometry(120, 96, 333, 222);
        window.close();
    }
    RememberedWindow other(QStringLiteral("frmRecordings"));
    other.resize(100, 80);
    other.show();
    EXPECT_EQ(other.size(), QSize(100, 80)) << "another window's place is its own";

    RememberedWindow again(QStringLiteral("frmEvents"));
    EXPECT_EQ(again.objectName(), QStringLiteral("frmEvents"));
    again.show();
    EXPECT_EQ(again.geometry().size(), QSize(333, 222));
    EXPECT_EQ(again.geometry().topLeft(), QPoint(120, 96));
}

} // namespace
