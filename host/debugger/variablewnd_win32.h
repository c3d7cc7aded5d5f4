// The variable view: the second page of the lower-right tab pane. While the
// machine is stopped it shows the variables visible at the program counter
// (the loaded program's debug information: the innermost scope that holds
// the program counter and the scopes around it) as a tree of names and
// values, read through the machine's first register and memory interfaces;
// values that changed since the last stop show red and can be edited in
// place. Rows below structures, arrays and pointers are made when the row
// is first expanded (varview.h).
#pragma once

#ifdef _WIN32

#include "dataviewquery.h"
#include "framework.h"
#include "nkmod.h"
#include "treelistwnd.h"
#include "varview.h"

namespace nk {

class CVariableWnd : public CTreeListViewWnd, private VarRowListener, private VarMachine {
public:
    CVariableWnd();
    ~CVariableWnd() override;

    HRESULT createView(HWND parent, UINT id = 0, const wchar_t* title = nullptr);
    // After a program load: the variables of the new debug information.
    void reload();
    // File closed, machine gone: no rows.
    void clear();
    // Reads the scope at the program counter and every row (UM_REFRESH).
    void refresh(bool always);

    int onBeginEdit(ITEM* item, int32_t column, wchar_t* text) override;
    int onEndEdit(ITEM* item, int32_t column, const wchar_t* text) override;
    void onRightButtonDown(ITEM* item, int32_t column, LPARAM lParam) override;

    bool hexDisplay = true;
    uint32_t knownRegisters = 0;
    uint32_t knownMemory = 0;

private:
    // VarRowListener: the window's rows follow the model's.
    void rowAdded(VarRow* row) override;
    void rowRemoved(VarRow* row) override;
    // VarMachine: the machine's first register and memory interfaces.
    bool readRegister(uint32_t row, uint32_t* value) override;
    bool writeRegister(uint32_t row, uint32_t value) override;
    uint8_t readByte(uint32_t address) override;
    bool writeByte(uint32_t address, uint8_t value) override;

    void showValues();
    void expandOpened();
    void placeholder(VarRow* row);

    VarRows rows_;
    bool scopeKnown_ = false;

    static const MESSAGEMAP messageMap[];
    static LRESULT onRefresh(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onLanguageChanged(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onFontChanged(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onHexDisplay(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onInput(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onExpandOpened(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onRowText(void* self, WPARAM wParam, LPARAM lParam);
};

}  // namespace nk

#endif  // _WIN32
