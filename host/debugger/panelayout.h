// The geometry of the debugger's main window without the window system: five
// panes between the toolbar and the status bar, split by four splitters
// that the user drags.
//
//   +---------+------------------------------+
//   |  file   |                              |
//   |  list   |         upper pane           |
//   +---Y1----+                              |
//   |         +-----------Y2-----------------+
//   | register|  lower left   X2 lower right |
//   |  view   |                              |
//   +----X----+------------------------------+
#pragma once

#include <cstdint>

namespace nk {

struct PaneRect {
    int32_t x, y, width, height;
};

// Pane indexes, and the bits of a set of panes to move.
enum : uint32_t { kPaneUpper = 0, kPaneLowerLeft = 1, kPaneFileList = 2, kPaneLowerRight = 3, kPaneRegister = 4 };
constexpr uint32_t kPaneCount = 5;
constexpr uint32_t kAllPanes = 31;

// What the pointer is over: 0 nothing; 1 the main vertical splitter; 2 the
// splitter above the lower panes; 3 the one between file list and register
// view; 4 the one between the lower panes.
enum : int32_t { kSplitNone = 0, kSplitMain = 1, kSplitLower = 2, kSplitLeft = 3, kSplitLowerMiddle = 4 };
// Cursors: 0 arrow, 1 north-south, 2 west-east.
int32_t splitterCursor(int32_t mode);
// The panes a drag of each splitter moves.
uint32_t splitterPanes(int32_t mode);

class PaneLayout {
public:
    // The requests the user's drags change.
    int32_t leftWidth = 240;
    uint32_t leftRatio = 0x5555;  // 16.16 fixed point: one third
    int32_t lowerHeight = 200;
    uint32_t lowerRatio = 0x8000; // one half

    // The area between toolbar and status bar; computes the splitters.
    void setClient(int32_t top, int32_t width, int32_t bottom);
    bool empty() const { return width_ <= 0 || bottom_ <= top_; }
    int32_t x() const { return x_; }
    int32_t y1() const { return y1_; }
    int32_t x2() const { return x2_; }
    int32_t y2() const { return y2_; }
    // A pane's rectangle; sizes are never negative.
    PaneRect pane(uint32_t index) const;

    // The splitter under the pointer while no drag runs.
    int32_t hitTest(int32_t x, int32_t y) const;
    // Starts dragging the splitter mode with the pointer at (x, y); false for
    // mode 0.
    bool beginDrag(int32_t mode, int32_t x, int32_t y);
    // The pointer moved during a drag: the panes to move (splitterPanes of
    // the drag), 0 when the splitter stays where it is.
    uint32_t drag(int32_t x, int32_t y);
    void endDrag() { dragMode_ = kSplitNone; }
    int32_t dragMode() const { return dragMode_; }

private:
    void compute();

    int32_t top_ = 0, width_ = 0, bottom_ = 0;
    int32_t x_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    int32_t dragMode_ = kSplitNone;
    int32_t last_ = 0, offset_ = 0, low_ = 0, high_ = 0;
};

}  // namespace nk
