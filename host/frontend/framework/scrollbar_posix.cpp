// Without a window system nothing shows the scroll bars; the arithmetic runs
// all the same.
#include "scrollbar.h"

namespace nk {

namespace {

class NullScrollSeam : public ScrollSeam {
public:
    int setScrollInfo(WindowHandle, int, const ScrollInfo& info, bool) override { return info.nPos; }
    int32_t trackPos(WindowHandle, int) override { return 0; }
    int systemMetric(int) override { return 0; }
    uint32_t windowStyle(WindowHandle) override { return 0; }
};

}  // namespace

ScrollSeam& platformScrollSeam() {
    static NullScrollSeam seam;
    return seam;
}

}  // namespace nk
