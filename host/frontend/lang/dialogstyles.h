/* The window, dialog and control style bits that the language files' dialog
   templates use, with the values of the Windows headers. The resource
   scripts are compiled without <windows.h> (any C preprocessor serves
   windres, also on machines without the Windows headers); code that has
   included <windows.h> and <commctrl.h> already gets the same numbers from
   there. */
#ifndef NUVOK_DIALOGSTYLES_H
#define NUVOK_DIALOGSTYLES_H

#ifndef WS_POPUP
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L

#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L

#define ES_AUTOHSCROLL 0x0080L
#define ES_NUMBER 0x2000L

#define SS_LEFT 0x0000L
#define SS_NOPREFIX 0x0080L
#define SS_SUNKEN 0x1000L

#define BS_PUSHBUTTON 0x0000L
#define BS_DEFPUSHBUTTON 0x0001L
#define BS_AUTOCHECKBOX 0x0003L
#define BS_GROUPBOX 0x0007L

#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L

#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#endif

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif

#ifndef LVS_REPORT
#define LVS_REPORT 0x0001
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOSORTHEADER 0x8000

#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_NOTHOUSANDS 0x0080

#define TBS_AUTOTICKS 0x0001
#endif

#endif /* NUVOK_DIALOGSTYLES_H */
