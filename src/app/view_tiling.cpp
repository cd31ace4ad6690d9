/*
 * Arranges the camera views through the view list in one of four presets and pages through them,
 * keeping the page start and current preset in the shared window state. next() and previous()
 * replay the current preset forward or backward. Every call first shows or hides the paging
 * controls by view count and enables them all, then disables those that cannot move. Any control
 * pointer may be null, and the helpers accept either widgets or actions.
 */
#include "app/view_tiling.h"

#include "app/main_window_state.h"
#include "views/camera_view_list.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QWidget>

#include <algorithm>

ViewTiling::ViewTiling(MainWindowState &state, QObject *parent) : QObject(parent), m_state(state)
{
    setObjectName(QStringLiteral("ViewTiling"));
}

void ViewTiling::next() { tile(m_state.tilingPreset, true); }

void ViewTiling::previous() { tile(m_state.tilingPreset, false); }

void ViewTiling::tile(int preset, bool forward)
{
    // Out-of-range presets leave the views and the state untouched.
    if (preset < 0 || preset > 3)
        return;
    const int views = viewList ? viewList->count() : 0;
    auto enable = [](QObject *control, bool on) {
        if (auto *w = qobject_cast<QWidget *>(control))
            w->setEnabled(on);
        else if (auto *a = qobject_cast<QAction *>(control))
            a->setEnabled(on);
    };
    auto show = [](QObject *control, bool on) {
        if (auto *w = qobject_cast<QWidget *>(control))
            w->setVisible(on);
        else if (auto *a = qobject_cast<QAction *>(control))
            a->setVisible(on);
    };
    // The paging controls show only when there are more than four views.
    const bool paging = views > 4;
    for (QObject *control : std::initializer_list<QObject *>{nextButton, previousButton, pageMenuAction})
        show(control, paging);
    for (QObject *control : std::initializer_list<QObject *>{nextButton, previousButton, nextAction, previousAction})
        enable(control, true);

    if (preset == 0) {
        m_state.pageStart = 0;
        for (QObject *control : std::initializer_list<QObject *>{nextButton, previousButton}) {
            enable(control, false);
            show(control, false);
        }
        show(pageMenuAction, false);
        QSize cell(kDefaultWidth, kDefaultHeight);
        // Default keeps the size of the selected view's window, else the first view's, else
        // 240x200.
        if (CameraWindow *host = viewList ? viewList->selectedHost() : nullptr)
            cell = host->size();
        else if (CameraSlot *first = viewList ? viewList->items(0) : nullptr; first && first->host)
            cell = first->host->size();
        if (viewList)
            viewList->arrangeViews(cell.height(), cell.width(), 0, 0);
    } else {
        const int page = CameraViewList::pageSize(preset);
        // Example with 10 views and a page of 4: forward from start 4 gives 8, below 10, so the
        // views from 8 show and Next turns off since 8+4>=10. Forward again gives 12>=10, which is
        // clamped to 10-4=6.
        if (preset != m_state.tilingPreset) {
            m_state.pageStart = 0;
            enable(previousButton, false);
            enable(previousAction, false);
        } else if (forward) {
            m_state.pageStart += page;
            if (m_state.pageStart >= views) {
                enable(nextButton, false);
                m_state.pageStart = std::max(views - page, 0);
            }
        } else {
            m_state.pageStart -= page;
            if (m_state.pageStart < 0) {
                enable(previousButton, false);
                enable(previousAction, false);
                m_state.pageStart = 0;
            }
        }
        // The whole area, as if no scroll bar were showing: the tiles need none.
        const QSize area = viewArea ? viewArea->maximumViewportSize() : QSize();
        if (viewList)
            viewList->arrangeViews(area.height() - 4, area.width(), m_state.pageStart, preset);
        if (m_state.pageStart + page >= views) {
            enable(nextButton, false);
            enable(nextAction, false);
        }
        if (m_state.pageStart - page < 0) {
            enable(previousButton, false);
            enable(previousAction, false);
        }
    }
    // Stored last, so the comparison above saw the previous preset.
    m_state.tilingPreset = uint8_t(preset);
}
