// The "Tile " menu and the paging of the camera windows, in a main window on
// a program path in a temporary folder, with cameras nobody serves.

#include "camera_fixture.h"

#include "app/main_window.h"
#include "app/main_window_state.h"
#include "app/title_bar.h"
#include "app/view_tiling.h"
#include "station_application.h"
#include "views/camera_view.h"
#include "views/camera_view_list.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace cameratest;

namespace {

class Tiling : public ::testing::Test {
protected:
    // Unlike the tray tests, settings are not cleared here.
    void SetUp() override { testsupport::stationApplication(); }

    // n cameras, each at its own place and size.
    std::unique_ptr<MainWindow> station(int cameras)
    {
        // Each camera gets its own place. For example, index 2 is at (7+62, 5+34) = (69, 39), and
        // every camera is 250 by 210.
        StationConfig config;
        for (int i = 0; i < cameras; ++i) {
            // More than the options dialog makes: only a file written by
            // other means holds them.
            auto *c = new CameraConfig;
            c->cameraId = i + 1;
            c->guid = QStringLiteral("{cam-%1}").arg(i + 1);
            config.addCamera(c);
            setSimulatorModel(*c);
            c->httpAddress = QStringLiteral("127.0.0.1:1");
            c->cameraLocation = QStringLiteral("Cam%1").arg(i + 1);
            c->windowLeft = 7 + 31 * i;
            c->windowTop = 5 + 17 * i;
            c->windowWidth = 250;
            c->windowHeight = 210;
        }
        config.saveConfiguration(m_dir.filePath(QStringLiteral("uoculant.xml")));
        // The main window finds uoculant.xml beside its program path. It is shown before being
        // returned, so tiling works on laid-out widgets.
        auto form = std::make_unique<MainWindow>(m_dir.filePath(QStringLiteral("uoculant")));
        form->show();
        return form;
    }
    static CameraWindow *host(MainWindow &form, int index) { return form.viewList()->items(index)->host; }
    // Indexes of the windows showing.
    static std::vector<int> shown(MainWindow &form)
    {
        std::vector<int> indexes;
        for (int i = 0; i < form.viewList()->count(); ++i)
            if (!host(form, i)->isHidden())
                indexes.push_back(i);
        return indexes;
    }
    // The range is inclusive: range(0, 3) is {0, 1, 2, 3}. When from exceeds to the result is
    // empty, and std::max keeps the reserve size from going negative.
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> r;
        r.reserve(size_t(std::max(0, to - from + 1)));
        for (int i = from; i <= to; ++i)
            r.push_back(i);
        return r;
    }

    QTemporaryDir m_dir;
};

struct Paging {
    bool next, previous;
};

// Visibility is checked for both page buttons and the page menu together. Enabled state is checked
// per direction, on both the button and its action. isVisibleTo judges visibility relative to the
// form.
void expectPaging(MainWindow &form, bool visible, Paging enabled, const char *why)
{
    EXPECT_EQ(form.nextPageButton->isVisibleTo(&form), visible) << why;
    EXPECT_EQ(form.previousPageButton->isVisibleTo(&form), visible) << why;
    EXPECT_EQ(form.pageMenu->menuAction()->isVisible(), visible) << why;
    EXPECT_EQ(form.nextPageButton->isEnabled(), enabled.next) << why;
    EXPECT_EQ(form.nextPageAction->isEnabled(), enabled.next) << why;
    EXPECT_EQ(form.previousPageButton->isEnabled(), enabled.previous) << why;
    EXPECT_EQ(form.previousPageAction->isEnabled(), enabled.previous) << why;
}

TEST_F(Tiling, FiveCamerasInTwoByTwoPages)
{
    auto form = station(5);
    // Before any tiling both directions are enabled but hidden.
    expectPaging(*form, false, {true, true}, "no paging before the first tiling");
    EXPECT_EQ(shown(*form), range(0, 4));

    // With five cameras, 2x2 makes two pages: indexes 0 to 3, then index 4 alone.
    form->tile2x2Action->trigger();
    EXPECT_EQ(shown(*form), range(0, 3));
    expectPaging(*form, true, {true, false}, "first page");
    const QSize area = form->viewArea->maximumViewportSize();
    // Each cell is half the viewport width, and half its height after taking off 4. For example, a
    // 600-high viewport gives rows of 298.
    const QSize cell(area.width() / 2, (area.height() - 4) / 2);
    EXPECT_EQ(host(*form, 3)->geometry(), QRect(QPoint(cell.width(), cell.height()), cell));

    form->nextPageButton->click();
    EXPECT_EQ(shown(*form), std::vector<int>{4});
    EXPECT_EQ(host(*form, 4)->geometry(), QRect(QPoint(0, 0), cell)) << "camera 5 alone, top left";
    expectPaging(*form, true, {false, true}, "last page");

    form->previousPageAction->trigger();
    EXPECT_EQ(shown(*form), range(0, 3));
    expectPaging(*form, true, {true, false}, "back on the first page");

    // The current preset from the menu turns back a page, at most to the first.
    form->nextPageAction->trigger();
    // From page two, choosing 2x2 again lands on page one, showing indexes 0 to 3.
    form->tile2x2Action->trigger();
    EXPECT_EQ(shown(*form), range(0, 3));

    // Default gives up the paging and shows everyone.
    form->tileDefaultAction->trigger();
    EXPECT_EQ(shown(*form), range(0, 4));
    EXPECT_FALSE(form->nextPageButton->isVisibleTo(form.get()));
    EXPECT_FALSE(form->nextPageButton->isEnabled()) << "Default has one page";
    EXPECT_FALSE(form->previousPageButton->isEnabled()) << "Default has one page";
    EXPECT_FALSE(form->pageMenu->menuAction()->isVisible());
    // Giving up the paging also resets the stored page start to the first camera.
    EXPECT_EQ(form->state().pageStart, 0);
}

TEST_F(Tiling, CellsDivideTheVisibleArea)
{
    auto form = station(5);
    form->viewArea->setFixedSize(803, 604);
    form->resize(900, 800);
    // waitUntil polls for up to 5000 ms while the layout applies the fixed size.
    ASSERT_TRUE(waitUntil([&] { return form->viewArea->size() == QSize(803, 604); }, 5000));
    // Cells come out at 803/4 = 200 wide and (604-4)/3 = 200 high. Index 4 therefore starts the
    // second row at (0, 200), and twelve cells hold all five cameras on one page.
    form->tile4x3Action->trigger();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(host(*form, i)->geometry(), QRect(200 * (i % 4), 200 * (i / 4), 200, 200)) << i;
    expectPaging(*form, true, {false, false}, "one page of twelve");
}

TEST_F(Tiling, DefaultUsesTheSelectedWindowsSize)
{
    auto form = station(3);
    // The selected window's 300 by 220 size sets every cell, and three cameras fill a 2 by 2 grid
    // row by row.
    host(*form, 1)->resize(300, 220);
    form->viewList()->selectCamera(host(*form, 1)->view(), 2);
    form->tileDefaultAction->trigger();
    EXPECT_EQ(shown(*form), range(0, 2));
    EXPECT_EQ(host(*form, 0)->geometry(), QRect(0, 0, 300, 220));
    EXPECT_EQ(host(*form, 1)->geometry(), QRect(300, 0, 300, 220));
    EXPECT_EQ(host(*form, 2)->geometry(), QRect(0, 220, 300, 220)) << "a 2 by 2 grid, the fourth cell empty";
    EXPECT_FALSE(form->nextPageButton->isVisibleTo(form.get())) << "three cameras never page";

    // Without a selection the first window gives the size.
    auto other = station(2);
    // With nothing selected, the first window's 180 by 150 size places the second window at x =
    // 180.
    host(*other, 0)->resize(180, 150);
    other->tileDefaultAction->trigger();
    EXPECT_EQ(host(*other, 1)->geometry(), QRect(180, 0, 180, 150));
}

// The station runs at most 16 cameras; the tiling itself pages any number.
// Here it works on a view list of its own, whose views are added one by one.
struct LooseTiling {
    // Members are built in declaration order, so state exists before tiling binds to it. The list
    // is destroyed before the area it was built on.
    QTemporaryDir dir;
    QScrollArea area;
    std::unique_ptr<CameraViewList> list;
    MainWindowState state;
    ViewTiling tiling{state};
    QToolButton next, previous;
    QAction nextAction{nullptr}, previousAction{nullptr}, pageMenu{nullptr};

    // The cameras have no location or window place. Each view is added from the configuration the
    // list read back from the saved file. Then the tiling is wired to this struct's own area,
    // buttons and actions.
    explicit LooseTiling(int cameras)
    {
        StationConfig config;
        for (int i = 0; i < cameras; ++i) {
            auto *c = new CameraConfig;
            c->cameraId = i + 1;
            c->guid = QStringLiteral("{cam-%1}").arg(i + 1);
            setSimulatorModel(*c);
            c->httpAddress = QStringLiteral("127.0.0.1:1");
            config.addCamera(c);
        }
        const QString file = dir.filePath(QStringLiteral("uoculant.xml"));
        config.saveConfiguration(file);
        area.resize(800, 600);
        list = std::make_unique<CameraViewList>(&area, file);
        for (int i = 0; i < cameras; ++i)
            list->addView(list->stationConfig().cameraAt(i));
        tiling.viewList = list.get();
        tiling.viewArea = &area;
        tiling.nextButton = &next;
        tiling.previousButton = &previous;
        tiling.nextAction = &nextAction;
        tiling.previousAction = &previousAction;
        tiling.pageMenuAction = &pageMenu;
    }
    std::vector<int> shown() const
    {
        std::vector<int> indexes;
        for (int i = 0; i < list->count(); ++i)
            if (!list->items(i)->host->isHidden())
                indexes.push_back(i);
        return indexes;
    }
};

// tile(3, false) puts sixteen cameras on a page here. Twenty cameras thus make a full first page
// and a second page holding four.
TEST_F(Tiling, TwentyCamerasInFourByFourPages)
{
    LooseTiling t(20);
    t.tiling.tile(3, false);
    EXPECT_EQ(t.shown(), range(0, 15));
    EXPECT_TRUE(t.next.isEnabled());
    EXPECT_FALSE(t.previous.isEnabled());
    t.tiling.next();
    EXPECT_EQ(t.shown(), range(16, 19));
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(t.list->items(i)->host->y(), 0) << "cameras 17 to 20 fill the first row";
    EXPECT_FALSE(t.next.isEnabled());
    EXPECT_FALSE(t.nextAction.isEnabled());
    EXPECT_TRUE(t.previous.isEnabled());
    t.tiling.previous();
    EXPECT_EQ(t.shown(), range(0, 15));
    EXPECT_TRUE(t.next.isEnabled());
    EXPECT_FALSE(t.previous.isEnabled());
}

TEST_F(Tiling, SeventeenCameras)
{
    LooseTiling t(17);
    t.tiling.tile(0, false);
    EXPECT_TRUE(t.shown().empty()) << "Default has no grid for 17";
    t.tiling.tile(3, false);
    EXPECT_EQ(t.shown(), range(0, 15)) << "the seventeenth waits for the next page";
    t.tiling.next();
    EXPECT_EQ(t.shown(), std::vector<int>{16});
    EXPECT_EQ(t.list->items(16)->host->pos(), QPoint(0, 0));

    // A station given 17 runs 16: Default puts them in a 4 by 4 grid.
    auto form = station(17);
    ASSERT_EQ(form->viewList()->count(), 16);
    form->tileDefaultAction->trigger();
    EXPECT_EQ(shown(*form), range(0, 15));
    // The sixteenth window sits in the fourth row and fourth column, spaced by the configured 250
    // by 210 window size.
    EXPECT_EQ(host(*form, 15)->pos(), QPoint(3 * 250, 3 * 210));
}

TEST_F(Tiling, FourOrFewerCamerasNeverShowThePaging)
{
    // Zero, one and four cameras each fit on one page under every preset, so all windows show and
    // the paging stays hidden.
    for (int cameras : {0, 1, 4}) {
        auto form = station(cameras);
        for (QAction *preset :
            {form->tile2x2Action, form->tile4x3Action, form->tile4x4Action, form->tileDefaultAction}) {
            preset->trigger();
            EXPECT_FALSE(form->nextPageButton->isVisibleTo(form.get())) << cameras;
            EXPECT_FALSE(form->pageMenu->menuAction()->isVisible()) << cameras;
            EXPECT_EQ(int(shown(*form).size()), cameras);
        }
    }
}

} // namespace
