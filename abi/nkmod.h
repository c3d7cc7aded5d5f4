/*
 * nkmod.h - the module interface of nuvok.
 *
 * The one contract between the host program and every module file. Both sides
 * compile this header; they never link against each other. Field order and
 * widths are binding: module files built by another compiler read these
 * records directly, so only fixed-width types and pointers appear here, and
 * text is always UTF-16 (char16_t), never wchar_t.
 *
 * Three channels carry all traffic: the host-services table NKMOD_HOST handed
 * to each module file, the create function of a kind's NKMOD_INFO record, and
 * the two operation slots of a created NKMOD_INSTANCE.
 */
#ifndef NKMOD_H
#define NKMOD_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

#if defined(_WIN32)
#define NKMOD_EXPORT __declspec(dllexport)
#else
#define NKMOD_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Results, stop codes                                                      */
/* ------------------------------------------------------------------------ */

enum {
    NKRESULT_OK = 0,
    NKRESULT_NOTHING = 1,      /* host services: nothing there */
    NKRESULT_FAILED = -1,
    NKRESULT_BADARG = -2,      /* also a refused wiring, a key already present */
    NKRESULT_UNSUPPORTED = -3, /* code not handled, host not ready, wrong state */
    NKRESULT_NOMEMORY = -4
};

/* What the clock's run returns; the first code given wins. */
enum {
    NKSTOP_NONE = 0,
    NKSTOP_PAUSE = -2,
    NKSTOP_BREAK = -3,
    NKSTOP_STEP = -4,
    NKSTOP_BREAKPOINT = -5,
    NKSTOP_UNDEFINED = -6
};

/* ------------------------------------------------------------------------ */
/* Port kinds and flags                                                     */
/* ------------------------------------------------------------------------ */

enum {
    NKPORT_CONTROL = 0,
    NKPORT_MODULE = 1,
    NKPORT_PROPERTY = 2,
    NKPORT_MENU = 3,
    NKPORT_CLOCKGEN = 4,
    NKPORT_PIN = 5,
    NKPORT_ADDRESSBUS = 6,
    NKPORT_CPUCTRL = 7,
    NKPORT_REGISTERCTRL = 8,
    NKPORT_MEMORYCTRL = 9,
    NKPORT_WINDOW = 10,
    NKPORT_PICSRC = 11,
    NKPORT_WAVESRC = 12,
    NKPORT_INPUT = 13,
    NKPORT_DEVICE = 14,
    NKPORT_KIND_LAST = 14
};

enum {
    /* property and menu ports */
    NKPORT_PROPGET = 0x10000,
    NKPORT_PROPSET = 0x20000,
    /* direction: pins (In/Out), buses, windows, pictures, sound, input, devices (provider/consumer) */
    NKPORT_GET = 0x100,
    NKPORT_SET = 0x200,
    /* pins */
    NKPORT_DIGITAL = 0x400,
    NKPORT_ANALOG = 0x800,
    NKPORT_MAXMASK = 0xFF,
    /* address buses */
    NKPORT_A8 = 0x400,
    NKPORT_A16 = 0x800,
    NKPORT_A32 = 0x1000,
    NKPORT_W8 = 0x2000,
    NKPORT_W16 = 0x4000,
    NKPORT_W32 = 0x8000,
    /* devices: flags >> 10 give the bus type */
    NKPORT_SPI = 0x400
};

/* Property value types (low 16 bits of a property port's flags). */
enum {
    NKPROP_TEXT = 0,
    NKPROP_SIGNED = 2,
    NKPROP_UNSIGNED = 3
};

/* ------------------------------------------------------------------------ */
/* Control words: code << 16 | sub-index                                    */
/* ------------------------------------------------------------------------ */

#define NKCTRL(code, sub) ((uint32_t)(((uint32_t)(code) << 16) | ((uint32_t)(sub) & 0xFFFFu)))
#define NKCTRL_CODE(word) ((uint32_t)(word) >> 16)
#define NKCTRL_SUB(word) ((uint32_t)(word) & 0xFFFFu)

enum {
    NKCTRL_RESERVED = 0x000000,
    NKCTRL_BUILDCOMPLETE = 0x010000,
    NKCTRL_DESTROY = 0x020000,
    NKCTRL_CHANGELANG = 0x030000,
    NKCTRL_FILESCHANGED = 0x040000,
    NKCTRL_RESETIO = 0x050000,
    NKCTRL_RESET = 0x060000,
    NKCTRL_START = 0x070000,
    NKCTRL_STOP = 0x080000,
    NKCTRL_UPDATE = 0x090000,
    NKCTRL_ENABLE = 0x0A0000,
    NKCTRL_SETVALUE = 0x0B0000,
    NKCTRL_SETSTRING = 0x0C0000,
    NKCTRL_SETSOUNDFORMAT = 0x0D0000,
    NKCTRL_DOWNLOAD = 0x0E0000,
    NKCTRL_PARSEFILE = 0x0F0000,
    NKCTRL_GETDATA = 0x100000,
    NKCTRL_GETDEBUGINFO = 0x110000,
    NKCTRL_SETDEBUGINFO = 0x120000,
    NKCTRL_STATESAVE = 0x130000,
    NKCTRL_BACKUPSTATE = 0x140000, /* first call inout null: the size; second call: arg = the buffer's capacity */
    NKCTRL_RESTORESTATE = 0x150000,
    NKCTRL_SETMODULE = 0x160000,
    NKCTRL_GETPROPERTY = 0x170000,
    NKCTRL_SETPROPERTY = 0x180000,
    NKCTRL_GETFILESELINFO = 0x190000,
    NKCTRL_SETFILESELINFO = 0x1A0000,
    NKCTRL_GETMENUINFO = 0x1B0000,
    NKCTRL_GETMENU = 0x1C0000,
    NKCTRL_SETMENU = 0x1D0000,
    NKCTRL_SELECTMENU = 0x1E0000,
    NKCTRL_GETCLOCKGEN = 0x1F0000,
    NKCTRL_SETCLOCKGEN = 0x200000,
    NKCTRL_GETPIN = 0x210000,
    NKCTRL_SETPIN = 0x220000,
    NKCTRL_GETADDRESSBUS = 0x230000,
    NKCTRL_SETADDRESSBUS = 0x240000,
    NKCTRL_ADDADDRESSBUS = 0x250000,
    NKCTRL_GETCPUCTRL = 0x260000,
    NKCTRL_GETREGISTERCTRL = 0x270000,
    NKCTRL_GETMEMORYCTRL = 0x280000,
    NKCTRL_GETWINDOW = 0x290000,
    NKCTRL_SETWINDOW = 0x2A0000,
    NKCTRL_GETPICSRC = 0x2B0000,
    NKCTRL_SETPICSRC = 0x2C0000,
    NKCTRL_GETWAVESRC = 0x2D0000,
    NKCTRL_SETWAVESRC = 0x2E0000,
    NKCTRL_GETINPUT = 0x2F0000,
    NKCTRL_SETINPUT = 0x300000,
    NKCTRL_GETDEVICE = 0x310000,
    NKCTRL_SETDEVICE = 0x320000,
    /* Extension: sub n, inout NKMOD_BUSDIRECT**: the direct access to the
       plain memory behind the bus that NKCTRL_GETADDRESSBUS sub n hands out
       (see "Direct access to plain memory"); -3 from kinds without it. */
    NKCTRL_GETBUSDIRECT = 0x330000,
    /* Extension: sub n, inout NKMOD_WAVEBLOCK**: the block side of the wave
       source that NKCTRL_GETWAVESRC sub n hands out (see "Sound in
       blocks"); -3 from kinds without it. */
    NKCTRL_GETWAVEBLOCK = 0x340000
};

/* ------------------------------------------------------------------------ */
/* Create categories and memory configuration bits                          */
/* ------------------------------------------------------------------------ */

enum {
    NKMOD_CATEGORY_PLAIN = 0,
    NKMOD_CATEGORY_FILE = 1,
    NKMOD_CATEGORY_FILESEL = 2,
    NKMOD_CATEGORY_MENU = 3,
    NKMOD_CATEGORY_CLOCKGEN = 4,
    NKMOD_CATEGORY_ADDRESSDEC = 5,
    NKMOD_CATEGORY_MEMORY = 6,
    NKMOD_CATEGORY_CPU = 7,
    NKMOD_CATEGORY_WINDOW = 8,
    NKMOD_CATEGORY_LAST = 8
};

enum {
    NKMEM_READ8 = 0x0400,
    NKMEM_READ16 = 0x0800,
    NKMEM_READ32 = 0x1000,
    NKMEM_WRITE8 = 0x2000,
    NKMEM_WRITE16 = 0x4000,
    NKMEM_WRITE32 = 0x8000,
    NKMEM_READONLY_MASK = 0x1FFF /* "ro" clears the write bits */
};

/* File-slot flags (NKMOD_FILESELINFO). */
enum {
    NKFILESEL_OPEN = 0x01,
    NKFILESEL_SAVE = 0x02,
    NKFILESEL_RESET = 0x04,
    NKFILESEL_HISTORY = 0x08,
    NKFILESEL_LOADER = 0x10
};

/* Loaded-program flags (NKMOD_PROGRAM). */
enum {
    NKPROGRAM_LOADED = 0x1,
    NKPROGRAM_ZIP = 0x2,
    NKPROGRAM_READONLY = 0x4,
    NKPROGRAM_DEBUGSTEP = 0x8
};

/* Text encodings of decodeText and friends. */
enum {
    NKENC_ASCII = 0,
    NKENC_SJIS = 1,
    NKENC_EUCJP = 2,
    NKENC_UTF8 = 3,
    NKENC_UTF16LE = 4,
    NKENC_UTF16BE = 5,
    NKENC_DETECT = 6
};

/* fileOpen flags. */
enum {
    NKFILE_OPEN_EXISTING = 0,
    NKFILE_CREATE = 1,
    NKFILE_TRUNCATE = 2,
    NKFILE_MODE_MASK = 3,
    NKFILE_READ = 4,
    NKFILE_WRITE = 8
};

/* fileStat / findFirst flags. */
enum {
    NKFILE_DIRECTORY = 1,
    NKFILE_READONLY_ATTR = 2
};

/* The unit that starts a string reference (followed by a 16-bit string id). */
#define NKMOD_STRINGREF 0x0001
/* The unit that ends a decoded text. */
#define NKMOD_TEXTEND 0x0003

/* ------------------------------------------------------------------------ */
/* Forward declarations                                                     */
/* ------------------------------------------------------------------------ */

typedef struct NKMOD_HOST NKMOD_HOST;
typedef struct NKMOD_INFO NKMOD_INFO;
typedef struct NKMOD_PORT NKMOD_PORT;
typedef struct NKMOD_INSTANCE NKMOD_INSTANCE;
typedef struct NKMOD_MACHINE NKMOD_MACHINE;
typedef struct NKMOD_LANGTABLE NKMOD_LANGTABLE;
typedef struct NKMOD_CLOCKGEN NKMOD_CLOCKGEN;
typedef struct NKMOD_EVENT NKMOD_EVENT;
typedef struct NKMOD_LISTENER NKMOD_LISTENER;
typedef struct NKMOD_PININPUT NKMOD_PININPUT;
typedef struct NKMOD_PIN NKMOD_PIN;
typedef struct NKMOD_PINGROUP NKMOD_PINGROUP;
typedef struct NKMOD_ADDRESSBUS NKMOD_ADDRESSBUS;
typedef struct NKMOD_BUSSLOT NKMOD_BUSSLOT;
typedef struct NKMOD_BUSREGION NKMOD_BUSREGION;
typedef struct NKMOD_PROPERTY NKMOD_PROPERTY;
typedef struct NKMOD_PROPVALUE NKMOD_PROPVALUE;
typedef struct NKMOD_MENU NKMOD_MENU;
typedef struct NKMOD_MENUINFO NKMOD_MENUINFO;
typedef struct NKMOD_MENUITEM NKMOD_MENUITEM;
typedef struct NKMOD_FILESELINFO NKMOD_FILESELINFO;
typedef struct NKMOD_CPUCTRL NKMOD_CPUCTRL;
typedef struct NKMOD_ADDRRANGE NKMOD_ADDRRANGE;
typedef struct NKMOD_REGISTERCTRL NKMOD_REGISTERCTRL;
typedef struct NKMOD_REGINFO NKMOD_REGINFO;
typedef struct NKMOD_MEMORYCTRL NKMOD_MEMORYCTRL;
typedef struct NKMOD_MEMSPACE NKMOD_MEMSPACE;
typedef struct NKMOD_LOADREQUEST NKMOD_LOADREQUEST;
typedef struct NKMOD_PROGRAM NKMOD_PROGRAM;
typedef struct NKMOD_DEBUGINFO NKMOD_DEBUGINFO;
typedef struct NKMOD_SRCFILE NKMOD_SRCFILE;
typedef struct NKMOD_SRCLINE NKMOD_SRCLINE;
typedef struct NKMOD_SCOPE NKMOD_SCOPE;
typedef struct NKMOD_SYMBOL NKMOD_SYMBOL;
typedef struct NKMOD_TYPE NKMOD_TYPE;
typedef struct NKMOD_MEMBER NKMOD_MEMBER;
typedef struct NKMOD_REGREF NKMOD_REGREF;
typedef struct NKMOD_WINDOW NKMOD_WINDOW;
typedef struct NKMOD_WINDOWEVENTS NKMOD_WINDOWEVENTS;
typedef struct NKMOD_DRAWITEM NKMOD_DRAWITEM;
typedef struct NKMOD_PICSRC NKMOD_PICSRC;
typedef struct NKMOD_WAVESRC NKMOD_WAVESRC;
typedef struct NKMOD_INPUT NKMOD_INPUT;
typedef struct NKMOD_DEVICE NKMOD_DEVICE;
typedef struct NKMOD_ZIP NKMOD_ZIP; /* opaque: only the host looks inside */

/* Host records that modules carry without looking into them. */
struct NkSystem;
struct NkInstanceRecord;
struct NkConnectionPoint;

/* ------------------------------------------------------------------------ */
/* Module files, kinds, ports and instances                                 */
/* ------------------------------------------------------------------------ */

struct NKMOD_PORT {
    const char16_t* name;
    uint32_t kind;  /* NKPORT_* */
    uint32_t flags;
    uint32_t value; /* control word for NKPORT_CONTROL, else the port's index among its kind */
    uint32_t reserved;
};

typedef void (*NKMOD_RELEASEFN)(NKMOD_INSTANCE* instance);
typedef int32_t (*NKMOD_CONTROLFN)(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout);

/* What a create function returns: two operation slots, then whatever the kind keeps. */
struct NKMOD_INSTANCE {
    NKMOD_RELEASEFN release;
    NKMOD_CONTROLFN control;
};

/* Create functions, by category; the owner machine always comes first. */
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_PLAIN)(NKMOD_MACHINE* owner, uint32_t number);
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_FILE)(NKMOD_MACHINE* owner, const char16_t* fileName, uint32_t number);
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_FILESEL)(NKMOD_MACHINE* owner, const NKMOD_FILESELINFO* info);
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_MENU)(NKMOD_MACHINE* owner, const char16_t* const* texts, uint32_t count);
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_CLOCKGEN)(NKMOD_MACHINE* owner, uint32_t doubledFrequency,
                                                 uint32_t periodMs, uint32_t number);
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_ADDRESSDEC)(NKMOD_MACHINE* owner, uint32_t a, uint32_t b, uint32_t c);
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_MEMORY)(NKMOD_MACHINE* owner, const void* data, uint32_t size,
                                               uint32_t config, uint32_t number);
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_CPU)(NKMOD_MACHINE* owner, uint32_t doubledDivider, uint32_t number);
typedef NKMOD_INSTANCE* (*NKMOD_CREATE_WINDOW)(NKMOD_MACHINE* owner, const char16_t* title, int32_t x, int32_t y,
                                               uint32_t width, uint32_t height, uint32_t flags);

typedef union NKMOD_CREATEFN {
    NKMOD_CREATE_PLAIN plain;           /* category 0 */
    NKMOD_CREATE_FILE file;             /* category 1 */
    NKMOD_CREATE_FILESEL filesel;       /* category 2 */
    NKMOD_CREATE_MENU menu;             /* category 3 */
    NKMOD_CREATE_CLOCKGEN clockgen;     /* category 4 */
    NKMOD_CREATE_ADDRESSDEC addressdec; /* category 5 */
    NKMOD_CREATE_MEMORY memory;         /* category 6 */
    NKMOD_CREATE_CPU cpu;               /* category 7 */
    NKMOD_CREATE_WINDOW window;         /* category 8 */
} NKMOD_CREATEFN;

struct NKMOD_INFO {
    const char16_t* name;
    uint32_t version; /* major << 16 | minor */
    uint32_t category;
    uint32_t portCount;
    const NKMOD_PORT* ports;
    NKMOD_CREATEFN create;
};

/* The one export of a module file: the count call (records null), then the fill call. */
typedef uint32_t (*NKMOD_GETMODULEINFO)(const NKMOD_HOST* host, NKMOD_INFO* records);
#define NKMOD_ENTRY_NAME "nkmod_getModuleInfo"

/* ------------------------------------------------------------------------ */
/* Small records that travel with control codes                             */
/* ------------------------------------------------------------------------ */

struct NKMOD_FILESELINFO {
    NKMOD_FILESELINFO* next;
    const char16_t* title; /* text or string reference */
    const char16_t* filter; /* extensions joined by ';' */
    struct NkConnectionPoint* reader;
    struct NkConnectionPoint* target;
    uint32_t baseAddress;
    uint32_t maxSize;
    uint32_t flags; /* NKFILESEL_* */
};

struct NKMOD_PROPVALUE {
    uint8_t type; /* NKPROP_* */
    const char16_t* text;
    int32_t s32;
    uint32_t u32;
};

struct NKMOD_PROPERTY {
    int32_t (*get)(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* out);
    int32_t (*set)(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* in);
};

/* ------------------------------------------------------------------------ */
/* Containers                                                               */
/* ------------------------------------------------------------------------ */

typedef struct NKMOD_POOLBLOCK NKMOD_POOLBLOCK;
struct NKMOD_POOLBLOCK {
    NKMOD_POOLBLOCK* next;
    int32_t capacity;
    int32_t used;
    uint8_t* data;
};

typedef struct NKMOD_POOL {
    int32_t blockSize;
    int32_t alignment;
    uint32_t allocated; /* sum of all rounded request sizes */
    uint32_t blockCount;
    int32_t error;      /* 1 once a block could not be allocated */
    NKMOD_POOLBLOCK* first;
    NKMOD_POOLBLOCK* last;
} NKMOD_POOL;

typedef struct NKMOD_LISTNODE NKMOD_LISTNODE;
struct NKMOD_LISTNODE {
    NKMOD_LISTNODE* previous;
    NKMOD_LISTNODE* next;
};

typedef struct NKMOD_LIST {
    NKMOD_LISTNODE* last;
    NKMOD_LISTNODE* first;
    uint32_t count;
} NKMOD_LIST;

typedef struct NKMOD_TREENODE NKMOD_TREENODE;
struct NKMOD_TREENODE {
    NKMOD_TREENODE* parent;
    NKMOD_TREENODE* left;
    NKMOD_TREENODE* right;
    uintptr_t owner; /* the caller's word; the tree never touches it */
    uint32_t key;
    uint8_t colour;  /* 0 red, 1 black */
    uint8_t side;    /* 0 left child or root, 1 right child */
};

typedef struct NKMOD_TREE {
    NKMOD_TREENODE* root;
    uint32_t count;
} NKMOD_TREE;

typedef struct NKMOD_STRMAPNODE NKMOD_STRMAPNODE;
struct NKMOD_STRMAPNODE {
    NKMOD_TREENODE node; /* key = CRC-32 of the key's UTF-16LE bytes */
    NKMOD_STRMAPNODE* chain; /* next node with the same hash */
    const char16_t* key;
    uint32_t length; /* units, without the terminator */
    void* value;
};

typedef struct NKMOD_STRMAP {
    NKMOD_POOL nodes; /* 4000-byte blocks, alignment 72 */
    NKMOD_POOL keys;  /* 4000-byte blocks, alignment 1 */
    NKMOD_TREE tree;
} NKMOD_STRMAP;

/* ------------------------------------------------------------------------ */
/* Files, time                                                              */
/* ------------------------------------------------------------------------ */

typedef void* NKMOD_FILE;   /* the platform's file handle; null means none */
typedef void* NKMOD_SEARCH; /* the platform's directory search; null means none */

typedef struct NKMOD_DATETIME {
    uint16_t year;
    uint8_t month; /* 1-12 */
    uint8_t day;   /* 1-31 */
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} NKMOD_DATETIME;

typedef struct NKMOD_FILESTAT {
    int32_t flags; /* NKFILE_DIRECTORY, NKFILE_READONLY_ATTR */
    uint32_t size; /* low 32 bits */
} NKMOD_FILESTAT;

typedef struct NKMOD_FINDDATA {
    int32_t flags;
    uint32_t size;
    char16_t name[257];
} NKMOD_FINDDATA;

/* ------------------------------------------------------------------------ */
/* Settings text, ZIP, language resources                                   */
/* ------------------------------------------------------------------------ */

typedef struct NKMOD_INIENTRY NKMOD_INIENTRY;
typedef struct NKMOD_INISECTION {
    NKMOD_STRMAPNODE node; /* key = name, value = this record */
    int32_t line;          /* of the heading, 1-based */
    const char16_t* name;
    NKMOD_INIENTRY* entries;
    uint32_t entryCount;
} NKMOD_INISECTION;

struct NKMOD_INIENTRY {
    NKMOD_INISECTION* section;
    int32_t line;
    const char16_t* key;
    const char16_t* value;
};

/* One heap block: the header, then the records, then the strings. */
typedef struct NKMOD_INI {
    NKMOD_STRMAP sections; /* its pools stay empty: the section records are its nodes */
    uint32_t sectionCount;
    NKMOD_INISECTION* sectionArray;
    NKMOD_INIENTRY* entryArray;
    uint32_t entryCount;
} NKMOD_INI;

typedef struct NKMOD_ZIPENTRY {
    char16_t name[257];
    uint32_t size; /* uncompressed */
} NKMOD_ZIPENTRY;

/* One heap block: the tree, the nodes, then the data area. */
typedef struct NKMOD_RESTABLE {
    NKMOD_TREE tree;
} NKMOD_RESTABLE;

typedef struct NKMOD_RESNODE {
    NKMOD_TREENODE node; /* key = type << 16 | id (strings 0x60000 | id), owner = data */
    int32_t size;        /* bytes; for a string its units * 2 + 2 */
} NKMOD_RESNODE;

#define NKMOD_RESKEY(type, id) ((uint32_t)(((uint32_t)(type) << 16) | ((uint32_t)(id) & 0xFFFFu)))
#define NKMOD_RESSTRING(id) NKMOD_RESKEY(6, id)

/* ------------------------------------------------------------------------ */
/* Clock, events, listeners                                                 */
/* ------------------------------------------------------------------------ */

typedef uint32_t (*NKMOD_EVENTFN)(NKMOD_EVENT* event);

struct NKMOD_EVENT {
    NKMOD_EVENT* next;
    NKMOD_CLOCKGEN* clock; /* null while idle */
    uint32_t delta;        /* ticks after the preceding event of the list */
    int16_t priority;      /* lower runs first at the same tick */
    NKMOD_EVENTFN callback; /* returns ticks to the next call, 0 ends it */
};

struct NKMOD_LISTENER {
    NKMOD_LISTENER* next;
    uint8_t priority; /* ascending */
    void (*callback)(NKMOD_LISTENER* listener);
};

typedef struct NKMOD_DEFERREDCALL NKMOD_DEFERREDCALL;
typedef void (*NKMOD_DEFERREDFN)(NKMOD_CLOCKGEN* clock, void* data, NKMOD_DEFERREDCALL* entry);
struct NKMOD_DEFERREDCALL {
    NKMOD_DEFERREDFN function;
    void* data;
};

#define NKMOD_CLOCK_DEFERRED 32

struct NKMOD_CLOCKGEN {
    void (*schedule)(NKMOD_CLOCKGEN* clock, NKMOD_EVENT* event, uint32_t delay);
    void (*scheduleEven)(NKMOD_CLOCKGEN* clock, NKMOD_EVENT* event, uint32_t delay);
    void (*scheduleOdd)(NKMOD_CLOCKGEN* clock, NKMOD_EVENT* event, uint32_t delay);
    uint32_t (*cancel)(NKMOD_CLOCKGEN* clock, NKMOD_EVENT* event);
    void (*addListener)(NKMOD_CLOCKGEN* clock, NKMOD_LISTENER* listener);
    void (*removeListener)(NKMOD_CLOCKGEN* clock, NKMOD_LISTENER* listener);
    int32_t (*run)(NKMOD_CLOCKGEN* clock);
    void (*stop)(NKMOD_CLOCKGEN* clock, int32_t code);
    void (*callInEmulationThread)(NKMOD_CLOCKGEN* clock, NKMOD_DEFERREDFN function, void* data);
    /* fields modules read directly */
    uint32_t running;
    uint32_t frequency; /* ticks per second */
    uint64_t elapsed;   /* ticks since creation */
    /* the clock's own state */
    NKMOD_EVENT* events;
    NKMOD_EVENT frameTick;
    NKMOD_LISTENER* listeners;
    uint32_t pending;
    int32_t stopCode;
    NKMOD_DEFERREDCALL deferred[NKMOD_CLOCK_DEFERRED];
    int32_t deferredIndex; /* NKMOD_CLOCK_DEFERRED when empty */
    uint32_t periodMs;
    uint32_t deadline;
    uint32_t ticksPerFrame;
    uint32_t thousandthsRemainder;
    uint32_t thousandthsAccumulator;
};

/*
 * Slices: several steps in one event.
 *
 * An event callback may do several steps of its own work in one call (a CPU
 * kind runs instructions, or the phases of its instructions) instead of
 * returning after each, as long as every other event still runs at the same
 * tick, in the same order and with the same state as with one event per
 * step. After a step that ends ticks before its next one, and from inside
 * its own callback only, the module asks nkmodClockSliceGoesOn whether that
 * next step would still come before every queued event (one queued for the
 * same tick runs first unless the caller's priority is lower, as the clock
 * orders them), and whether no stop and no deferred call is pending; when it
 * would, nkmodClockAdvance moves the clock's time on to that step, so that a
 * device that reads elapsed during the step sees its tick. Otherwise the
 * callback returns ticks, the delay to its next step, just as it would have
 * with one step per event. The queue is read again before every step: a
 * device that a step reaches may schedule an event, and a stop or a deferred
 * call may come from any thread. Both helpers work on the record in place
 * (events, pending, elapsed), whose layout and run order every host keeps.
 */
#if defined(__GNUC__)
#define NKMOD_HOT_INLINE static inline __attribute__((always_inline))
#else
#define NKMOD_HOT_INLINE static inline
#endif

NKMOD_HOT_INLINE int nkmodClockSliceGoesOn(const NKMOD_CLOCKGEN* clock, int16_t priority, uint32_t ticks)
{
    const NKMOD_EVENT* head = clock->events;
    /* Other threads set pending (atomically, under the host's lock). */
#if defined(__GNUC__)
    if (__atomic_load_n(&clock->pending, __ATOMIC_RELAXED) != 0) return 0;
#else
    if (*(const volatile uint32_t*)&clock->pending != 0) return 0;
#endif
    return head == NULL || ticks < head->delta || (ticks == head->delta && priority < head->priority);
}

/* Only after nkmodClockSliceGoesOn(clock, priority, ticks) answered non-zero. */
NKMOD_HOT_INLINE void nkmodClockAdvance(NKMOD_CLOCKGEN* clock, uint32_t ticks)
{
    clock->elapsed += ticks;
    if (clock->events != NULL) clock->events->delta -= ticks;
}

/* ------------------------------------------------------------------------ */
/* Pins, pin groups                                                         */
/* ------------------------------------------------------------------------ */

typedef void (*NKMOD_PINHANDLER)(NKMOD_PININPUT* cell, int32_t value);
typedef void (*NKMOD_PINCALLBACK)(NKMOD_PIN* pin, int32_t level);

struct NKMOD_PININPUT {
    NKMOD_PINHANDLER handler;
    uintptr_t user; /* never read by the host; 0 in the host's own cells */
};

struct NKMOD_PIN {
    NKMOD_PINCALLBACK callback;
    uintptr_t user; /* the module's own word */
    NKMOD_PININPUT input;
    NKMOD_PININPUT* output; /* the driven cell; the null input until wired */
    int32_t level;
};

/* Input modes of pinInit / pinSetMode. */
enum {
    NKPIN_ALWAYS = 0,
    NKPIN_CHANGE = 1,
    NKPIN_RISE = 2,
    NKPIN_FALL = 3,
    NKPIN_INVERT = 4,
    NKPIN_RISE_AS_LOW = 5,
    NKPIN_FALL_AS_HIGH = 6,
    NKPIN_RAW = 7
};

/* Drives an output: one indirect call into the driven module's input cell. */
#define NKMOD_DRIVE(pin, value) ((pin)->output->handler((pin)->output, (value)))

struct NKMOD_PINGROUP {
    NKMOD_CLOCKGEN* clock;
    NKMOD_EVENT event; /* priority -32000 */
    NKMOD_PININPUT inputs[32];
    NKMOD_PININPUT* outputs[32];
    uint32_t connected; /* bit k while output k is linked */
    NKMOD_PININPUT* notify;
    uint32_t inputWord;
    uint32_t scheduledWord;
    uint32_t outputWord;
};

/* ------------------------------------------------------------------------ */
/* Address buses                                                            */
/* ------------------------------------------------------------------------ */

typedef uint32_t (*NKMOD_BUSREADFN)(NKMOD_ADDRESSBUS* bus, uint32_t address);
typedef void (*NKMOD_BUSWRITEFN)(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value);

struct NKMOD_ADDRESSBUS {
    NKMOD_BUSREADFN read;
    NKMOD_BUSWRITEFN write8;
    NKMOD_BUSWRITEFN write16;
    NKMOD_BUSWRITEFN write32;
};

/* What a read answers when no device drives the data bus at its address:
   the byte 0 with bit 8 set. A processor that keeps the last byte its data
   bus carried (the 6502 family) reads that byte instead; every other reader
   takes the byte 0. */
#define NKBUS_UNDRIVEN 0x100u

/*
 * The debugger's reads (extension).
 *
 * The debugger shows the machine and must never change it. While the host's
 * count of the debugger's reads (host slot 136, debugReads) is not 0, every
 * bus read is one of them: the device answers the byte a read would give as
 * the machine stands and changes nothing of itself or of the machine - no
 * flag cleared, no address or shift register moved, no latch taken, no
 * interrupt line driven, no lazy state caught up to the present. Reads it
 * passes on to other buses are the debugger's as well. Writes are always
 * real. The host raises the count around its memory views, disassemblies
 * and saved dumps; modules never change it.
 */

struct NKMOD_BUSSLOT {
    NKMOD_ADDRESSBUS defaults; /* the slot itself is a null bus */
    NKMOD_ADDRESSBUS* bus;     /* the bus the module calls; initially the slot */
};

struct NKMOD_BUSREGION {
    uint32_t base;
    uint32_t size;
    uint32_t mask;
    uint32_t offset;
    NKMOD_ADDRESSBUS* target;
};

/*
 * Direct access to plain memory (extension).
 *
 * A bus whose memory has no side effects on reads or writes (RAM, ROM) may
 * let the modules that call it reach its bytes in place. The wiring asks the
 * providing instance with NKCTRL_GETBUSDIRECT (sub-index: the port's index,
 * as for NKCTRL_GETADDRESSBUS) and, when it answers 0, passes the
 * NKMOD_BUSDIRECT pointer as the uint64_t argument of NKCTRL_SETADDRESSBUS
 * and NKCTRL_ADDADDRESSBUS beside the bus itself (a null argument: none).
 * Older hosts pass 0, older modules ignore the argument, so nothing changes
 * between parts of different ages.
 *
 * map(direct, address, out) tells what lies at the address: out->read points
 * at the byte there when a read of it (the low 8 bits of read) returns that
 * byte and does nothing else, out->write when an 8-bit write stores there and
 * does nothing else, each null otherwise; out->length is how many bytes from
 * the address on are reached the same way at the following places (at least
 * 1 when a pointer is set; a provider may stop counting at 65536). A caller
 * that keeps what map told (a CPU keeps a pointer per 256-byte page and calls
 * the bus for every other page) drops it whenever *changes has moved: every
 * provider increments the host's one counter (host slot 135,
 * busDirectChanges) when what its map reported may have changed, a bank
 * switched or a region moved, so that one counter covers a whole chain of
 * decoders. The pointers stay valid as long as the instances exist.
 */
typedef struct NKMOD_BUSPAGE {
    const uint8_t* read;
    uint8_t* write;
    uint32_t length;
} NKMOD_BUSPAGE;

typedef struct NKMOD_BUSDIRECT NKMOD_BUSDIRECT;
struct NKMOD_BUSDIRECT {
    void (*map)(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out);
    const uint32_t* changes;
};

/* ------------------------------------------------------------------------ */
/* Menus                                                                    */
/* ------------------------------------------------------------------------ */

typedef int32_t (*NKMOD_MENUNOTIFYFN)(NKMOD_MENUINFO* info, uint32_t itemIndex, void* data);

struct NKMOD_MENU {
    int32_t (*setEnabled)(NKMOD_MENU* menu, uint32_t visibleIndex, uint32_t on);
    int32_t (*setChecked)(NKMOD_MENU* menu, uint32_t visibleIndex, uint32_t on);
    void (*setNotify)(NKMOD_MENU* menu, NKMOD_MENUNOTIFYFN function, void* data);
};

enum {
    NKMENU_SEPARATOR = 0x1,
    NKMENU_ENABLED = 0x2,
    NKMENU_CHECKED = 0x4,
    NKMENU_PLACEHOLDER = 0x8
};

struct NKMOD_MENUITEM {
    NKMOD_MENUITEM* heading; /* the instance's first item; null in that item */
    const char16_t* text;    /* text or string reference */
    NKMOD_INSTANCE* target;
    uint32_t slotCode;
    int16_t command;         /* -1 for separators */
    uint8_t flags;           /* NKMENU_* */
    uint8_t fileSelCount;
    NKMOD_FILESELINFO* fileSels;
};

struct NKMOD_MENUINFO {
    NKMOD_MENUINFO* next; /* the host chains the machine's menus with it */
    NKMOD_MENU menu;
    uint32_t itemCount;
    NKMOD_MENUITEM items[1]; /* itemCount items */
};

/* ------------------------------------------------------------------------ */
/* Debugger interfaces                                                      */
/* ------------------------------------------------------------------------ */

struct NKMOD_ADDRRANGE {
    uint32_t bits; /* 32 in every CPU kind */
    uint32_t first;
    uint32_t last; /* inclusive */
};

#define NKMOD_DISASM_UNITS 1024

struct NKMOD_CPUCTRL {
    void (*getAddressRange)(NKMOD_CPUCTRL* cpu, NKMOD_ADDRRANGE* out);
    uint32_t (*getPc)(NKMOD_CPUCTRL* cpu);
    int32_t (*setPc)(NKMOD_CPUCTRL* cpu, uint32_t address);
    uint32_t (*maskAddress)(NKMOD_CPUCTRL* cpu, uint32_t address);
    int32_t (*setBreakpoint)(NKMOD_CPUCTRL* cpu, uint32_t address);
    int32_t (*clearBreakpoint)(NKMOD_CPUCTRL* cpu, uint32_t address);
    int32_t (*requestBreak)(NKMOD_CPUCTRL* cpu);
    int32_t (*stepOver)(NKMOD_CPUCTRL* cpu);
    /* line: NKMOD_DISASM_UNITS units; returns the instruction's length, 0 past the end */
    uint32_t (*disassemble)(NKMOD_CPUCTRL* cpu, uint32_t address, char16_t* line, NKMOD_DEBUGINFO* debugInfo);
};

struct NKMOD_REGINFO {
    const char16_t* name;
    int16_t parent;   /* -1 at the top level */
    uint8_t bitOffset;
    uint8_t width;    /* bits; 0 for a group heading */
};

struct NKMOD_REGISTERCTRL {
    uint32_t (*getRegisterList)(NKMOD_REGISTERCTRL* regs, const NKMOD_REGINFO** out);
    int32_t (*getRegister)(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value);
    int32_t (*setRegister)(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value);
};

struct NKMOD_MEMSPACE {
    const char16_t* name;
    uint32_t shownFirst; /* 0 in every implementation */
    uint32_t first;
    uint32_t last;       /* inclusive */
    uint32_t lastHigh;   /* 0: lets a reader take the last address as 64 bits */
};

struct NKMOD_MEMORYCTRL {
    uint32_t (*getMemorySpaces)(NKMOD_MEMORYCTRL* mem, const NKMOD_MEMSPACE** out);
    int32_t (*reserved1)(NKMOD_MEMORYCTRL* mem); /* never called; answers -2 */
    uint32_t (*readMemory)(NKMOD_MEMORYCTRL* mem, uint32_t address);
    int32_t (*writeMemory)(NKMOD_MEMORYCTRL* mem, uint32_t address, uint32_t value);
};

/* ------------------------------------------------------------------------ */
/* Programs and debug information                                           */
/* ------------------------------------------------------------------------ */

struct NKMOD_PROGRAM {
    uint16_t flags;   /* NKPROGRAM_* */
    uint16_t version; /* 1 */
    const char16_t* path;
    const char16_t* name;
    const char16_t* extension;
    uint8_t* data;
    uint32_t size;
    NKMOD_DEBUGINFO* debugInfo; /* owned by the reader */
};

/* NKCTRL_PARSEFILE: a reader whose parse fails keeps the program record it
   handed out before (data, texts, debug information) valid until a parse of
   its succeeds or it is released; the host keeps a machine's program then. */
struct NKMOD_LOADREQUEST {
    const char16_t* path;
    const char16_t* filter;
    uint32_t baseAddress;
    uint32_t maxSize;
    NKMOD_PROGRAM program;
};

/* Type codes of NKMOD_TYPE. */
enum {
    NKTYPE_BASE = 0,
    NKTYPE_POINTER = 2,
    NKTYPE_BITFIELD = 3,
    NKTYPE_ARRAY = 4,
    NKTYPE_MEMBER = 5,
    NKTYPE_STRUCT = 6,
    NKTYPE_FUNCTION = 8,
    NKTYPE_LABEL = 10
};

/* Classes of a base type. */
enum {
    NKTYPE_VOID = 0,
    NKTYPE_SIGNED = 1,
    NKTYPE_UNSIGNED = 2,
    NKTYPE_FLOAT = 3
};

struct NKMOD_TYPE {
    uint8_t code; /* NKTYPE_* */
    union {
        struct {
            uint8_t typeClass;
            uint32_t size;
            const char16_t* name;
        } base;
        struct {
            uint32_t size;  /* of the pointer */
            uint32_t space; /* memory space of the target */
            const NKMOD_TYPE* target;
        } pointer;
        struct {
            uint8_t bit;
            uint8_t width;
            const NKMOD_TYPE* base;
        } bitfield;
        struct {
            uint32_t count;
            const NKMOD_TYPE* element;
        } array;
        struct {
            const char16_t* name;
            uint32_t size;
            const NKMOD_MEMBER* members;
            uint32_t memberCount;
        } structure;
        struct {
            const NKMOD_TYPE* returnType;
        } function;
        struct {
            const char16_t* name;
            uint32_t value;
        } label;
    } u;
};

struct NKMOD_MEMBER {
    uint8_t code; /* NKTYPE_MEMBER */
    const char16_t* name;
    uint32_t offset;
    const NKMOD_TYPE* type;
};

struct NKMOD_REGREF {
    uint16_t row;  /* of the machine's first register view */
    uint16_t size; /* bytes */
};

/* Storage of a symbol. */
enum {
    NKSYM_REGISTERS = 0,
    NKSYM_REGOFFSET = 1,
    NKSYM_ABSOLUTE = 2
};

struct NKMOD_SYMBOL {
    uint8_t storage; /* NKSYM_* */
    const NKMOD_TYPE* type;
    const char16_t* name;
    uint32_t address; /* or a signed offset */
    uint32_t size;
    const NKMOD_REGREF* registers;
    uint8_t registerCount;
    uint8_t byteOrder; /* bit 0: most significant byte first */
};

struct NKMOD_SRCLINE {
    const NKMOD_SRCFILE* file;
    const NKMOD_SCOPE* scope;
    int32_t line; /* 1-based */
    uint32_t address;
};

struct NKMOD_SCOPE {
    const NKMOD_SCOPE* parent;
    const NKMOD_SRCFILE* file;
    const NKMOD_SYMBOL* locals;
    uint32_t localCount;
    const char16_t* name;
    uint32_t first;
    uint32_t last; /* inclusive */
    const NKMOD_SCOPE* children; /* block scopes nested in this one */
    uint32_t childCount;
};

struct NKMOD_SRCFILE {
    const char16_t* path;
    const NKMOD_TYPE* types;
    const NKMOD_SYMBOL* symbols;
    const NKMOD_SCOPE* scopes;
    const NKMOD_SRCLINE* lines; /* ascending by address */
    uint32_t typeCount;
    uint32_t symbolCount;
    uint32_t scopeCount;
    uint32_t lineCount;
};

typedef int32_t (*NKMOD_SRCFILEFN)(const NKMOD_SRCFILE* file, void* user);
typedef int32_t (*NKMOD_SYMBOLFN)(const NKMOD_SYMBOL* symbol, void* user);
typedef int32_t (*NKMOD_SRCLINEFN)(const NKMOD_SRCLINE* line, void* user);

struct NKMOD_DEBUGINFO {
    void (*destroy)(NKMOD_DEBUGINFO* info);
    int32_t (*enumSourceFiles)(NKMOD_DEBUGINFO* info, NKMOD_SRCFILEFN callback, void* user);
    int32_t (*enumScopeSymbols)(NKMOD_DEBUGINFO* info, const NKMOD_SCOPE* scope, NKMOD_SYMBOLFN callback, void* user);
    int32_t (*enumFileLines)(NKMOD_DEBUGINFO* info, const NKMOD_SRCFILE* file, NKMOD_SRCLINEFN callback, void* user);
    const NKMOD_SYMBOL* (*findSymbol)(NKMOD_DEBUGINFO* info, uint32_t address);
    const NKMOD_SRCLINE* (*findLine)(NKMOD_DEBUGINFO* info, uint32_t address);
    const NKMOD_SCOPE* (*findScope)(NKMOD_DEBUGINFO* info, uint32_t address);
};

/* ------------------------------------------------------------------------ */
/* Screens, sound, input, serial devices                                    */
/* ------------------------------------------------------------------------ */

/* Pixel formats of a picture frame (setSize flags). */
enum {
    NKPIC_16BIT = 0x400, /* 1-5-5-5 */
    NKPIC_32BIT = 0x800  /* 8-8-8-8 */
};

struct NKMOD_PICSRC {
    int32_t (*setSize)(NKMOD_PICSRC* pic, uint32_t width, uint32_t height, uint32_t flags);
    void (*setView)(NKMOD_PICSRC* pic, uint32_t rowPitch, uint32_t rows, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, uint32_t pixels32);
    void (*draw)(NKMOD_PICSRC* pic, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t strideBytes,
                 const void* pixels);
};

struct NKMOD_WAVESRC {
    void (*getSample)(NKMOD_WAVESRC* source, int16_t* leftRight); /* stores left, then right */
};

/*
 * Sound in blocks (extension).
 *
 * A consumer that takes one pair each sample period of machine time may
 * instead take the pairs of many periods at once, when its source can make
 * them afterwards just as they would have come: before anything changes
 * what the source gives (a register write, a reset), the source makes the
 * pairs whose periods have ended by then, with its state as it was, and
 * keeps them for the consumer. The wiring asks the providing instance with
 * NKCTRL_GETWAVEBLOCK (sub-index as for NKCTRL_GETWAVESRC) and, when it
 * answers 0, passes the NKMOD_WAVEBLOCK pointer as the uint64_t argument of
 * NKCTRL_SETWAVESRC beside the source (0: none). Older hosts pass 0, older
 * modules ignore it, so nothing changes between parts of different ages.
 *
 * follow(block, line): from now on the consumer takes the pairs through
 * getBlock alone and line tells where the machine's present moment falls
 * among them. Answers 0, or non-zero when the source cannot follow (a mixer
 * with an input that cannot), and the consumer goes on with getSample.
 * follow(block, NULL) ends it; pairs kept then are dropped. A mixer follows
 * with each input, through a line of its own that counts the pairs it keeps
 * itself.
 * getBlock(block, out, count): the next count pairs (left, right, ...),
 * the same as count calls of getSample one after the other; count is at
 * most NKMOD_WAVEBLOCK_MAX.
 * due(line): the pairs whose periods have ended by the machine's present
 * moment (the clock's elapsed; a period ending at that very tick has, as the
 * consumer's pair comes before every other event of its tick) that getBlock
 * has not handed out yet; at most NKMOD_WAVEBLOCK_MAX.
 * Everything runs on the machine thread.
 */
#define NKMOD_WAVEBLOCK_MAX 4096u

typedef struct NKMOD_WAVELINE NKMOD_WAVELINE;
struct NKMOD_WAVELINE {
    uint32_t (*due)(NKMOD_WAVELINE* line);
};

typedef struct NKMOD_WAVEBLOCK NKMOD_WAVEBLOCK;
struct NKMOD_WAVEBLOCK {
    void (*getBlock)(NKMOD_WAVEBLOCK* block, int16_t* leftRight, uint32_t count);
    int32_t (*follow)(NKMOD_WAVEBLOCK* block, NKMOD_WAVELINE* line);
};

typedef void (*NKMOD_WINEVENT_SHOW)(NKMOD_WINDOWEVENTS* table, uint32_t shown);
typedef void (*NKMOD_WINEVENT_SIZE)(NKMOD_WINDOWEVENTS* table, uint16_t width, uint16_t height);
typedef void (*NKMOD_WINEVENT_POINT)(NKMOD_WINDOWEVENTS* table, uint16_t x, uint16_t y);
typedef void (*NKMOD_WINEVENT_WHEEL)(NKMOD_WINDOWEVENTS* table, int32_t screenX, int32_t screenY, int32_t notches);
typedef void (*NKMOD_WINEVENT_TIMER)(NKMOD_WINDOWEVENTS* table, uint32_t timerId);

struct NKMOD_WINDOWEVENTS {
    NKMOD_WINEVENT_SHOW onShow;
    NKMOD_WINEVENT_SIZE onSize;
    NKMOD_WINEVENT_POINT onMouseMove;
    NKMOD_WINEVENT_POINT onLeftDown;
    NKMOD_WINEVENT_POINT onLeftUp;
    NKMOD_WINEVENT_POINT onLeftDoubleClick;
    NKMOD_WINEVENT_POINT onRightDown;
    NKMOD_WINEVENT_POINT onRightUp;
    NKMOD_WINEVENT_POINT onRightDoubleClick;
    NKMOD_WINEVENT_WHEEL onWheel;
    NKMOD_WINEVENT_TIMER onTimer;
};

/* Display-list item types. */
enum {
    NKDRAW_QUAD = 1,
    NKDRAW_LINELIST = 2,
    NKDRAW_LINESTRIP = 3,
    NKDRAW_FILLRECT = 4
};

typedef struct NKMOD_POINT16 {
    int16_t x;
    int16_t y;
} NKMOD_POINT16;

typedef struct NKMOD_RECT16 {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
} NKMOD_RECT16;

struct NKMOD_DRAWITEM {
    NKMOD_DRAWITEM* next;
    uint8_t changed;
    uint8_t type; /* NKDRAW_* */
    uint16_t pointCount;
    uint32_t reserved;
    union {
        struct {
            uint32_t colour; /* ARGB */
            NKMOD_POINT16 points[2]; /* pointCount points for lines; two corners for a rectangle */
        } shape;
        struct {
            NKMOD_RECT16 picture; /* picture coordinates */
            NKMOD_RECT16 client;  /* client coordinates */
        } quad;
    } u;
};

enum {
    NKMOUSE_LEFT = 1,
    NKMOUSE_RIGHT = 2,
    NKMOUSE_MIDDLE = 4
};

struct NKMOD_WINDOW {
    void (*setSize)(NKMOD_WINDOW* window, uint32_t width, uint32_t height);
    uint32_t (*mapPoint)(NKMOD_WINDOW* window, int32_t x, int32_t y);
    void (*setEventTable)(NKMOD_WINDOW* window, NKMOD_WINDOWEVENTS* table);
    void (*attachDrawList)(NKMOD_WINDOW* window, NKMOD_DRAWITEM* list);
    void (*startTimer)(NKMOD_WINDOW* window, uint32_t milliseconds);
    void (*stopTimer)(NKMOD_WINDOW* window);
    /* path: 260 units; returns 0 when a file was chosen, 1 when cancelled */
    int32_t (*selectFile)(NKMOD_WINDOW* window, const NKMOD_FILESELINFO* slots, uint16_t* filterIndex,
                          char16_t* path);
    /* written by the screen window, read by modules */
    uint8_t mouseButtons; /* NKMOUSE_* */
    uint8_t shown;
    uint16_t mouseX; /* client coordinates of the last move */
    uint16_t mouseY;
};

struct NKMOD_INPUT {
    void (*poll)(NKMOD_INPUT* input);
    void (*setCapture)(NKMOD_INPUT* input, uint32_t mode);
    uint32_t bits[8]; /* bit i set while the key of key-map slot i is pressed */
};

/* A device on a serial bus. On I2C: start(address byte, bit 0 the read flag)
   after each START and the first byte, 0 when the device answers (one that
   does not keeps its state); then storeByte for each byte a master writes
   (0 acknowledges) or fetchByte for each byte it reads. The bus kind walks
   the chain through next, which the consumer writes. The full protocol:
   modules/peripheral/i2cbus.h. */
struct NKMOD_DEVICE {
    void (*unused)(NKMOD_DEVICE* device); /* never called */
    int32_t (*start)(NKMOD_DEVICE* device, uint8_t addressByte); /* 0 when the device answers */
    void (*fetchByte)(NKMOD_DEVICE* device, uint8_t* out);
    int32_t (*storeByte)(NKMOD_DEVICE* device, uint8_t value); /* 0 when acknowledged */
    NKMOD_DEVICE* next; /* written by the consumer */
};

/* ------------------------------------------------------------------------ */
/* Breakpoint list of CPU cores                                             */
/* ------------------------------------------------------------------------ */

#define NKMOD_BPLIST_SIZE 32

typedef struct NKMOD_BPLIST {
    NKMOD_TREE tree;
    NKMOD_TREENODE nodes[NKMOD_BPLIST_SIZE];
    NKMOD_TREENODE* stack[NKMOD_BPLIST_SIZE]; /* from index count up: the free nodes */
} NKMOD_BPLIST;

/* ------------------------------------------------------------------------ */
/* Machines and their string tables                                         */
/* ------------------------------------------------------------------------ */

struct NKMOD_LANGTABLE {
    NKMOD_POOL strings;          /* 8192-byte blocks, alignment 8 */
    NKMOD_RESTABLE* resources;   /* the language resource file, or null */
    NKMOD_TREE tree;             /* string nodes keyed by id; owner = the text */
};

typedef struct NKMOD_FILESLOT {
    NKMOD_INSTANCE* instance;
    uint32_t code; /* the NKCTRL_SETSTRING word of the slot's port */
} NKMOD_FILESLOT;

#define NKMOD_PATH_UNITS 260
#define NKMOD_FILESLOTS 8

/* Host menus a module menu can join. */
enum {
    NKMENU_HOST_FILE = 0,
    NKMENU_HOST_EDIT = 1,
    NKMENU_HOST_SETUP = 2,
    NKMENU_HOST_DEBUG = 3,
    NKMENU_HOST_COUNT = 4
};

/* One built machine. Owned by the host; modules read only langTable. */
struct NKMOD_MACHINE {
    NKMOD_MACHINE* next;
    NKMOD_STRMAP points;
    struct NkInstanceRecord* instances; /* newest first */
    struct NkSystem* system;
    NKMOD_LANGTABLE* langTable;
    uint32_t logicCounter;
    NKMOD_CLOCKGEN* clock;
    NKMOD_CPUCTRL* cpuctrl;
    NKMOD_ADDRRANGE addressRange;
    uint32_t pc;
    uint8_t autorun;
    uint8_t sync;
    uint8_t built;
    NKMOD_MENUINFO* menus[NKMENU_HOST_COUNT];
    void* viewBlock;
    int32_t viewNameBytes;
    char16_t* viewNameCursor;
    NKMOD_DEBUGINFO* debugInfo;
    NKMOD_REGISTERCTRL** registerViews;
    const char16_t** registerViewNames;
    uint32_t registerViewCount;
    NKMOD_MEMORYCTRL** memoryViews;
    const char16_t** memoryViewNames;
    uint32_t memoryViewCount;
    NKMOD_FILESLOT fileSlots[NKMOD_FILESLOTS];
    char16_t statePath[NKMOD_PATH_UNITS];
    char16_t programPath[NKMOD_PATH_UNITS];
    char16_t programSavePath[NKMOD_PATH_UNITS];
};

/* ------------------------------------------------------------------------ */
/* The log ring                                                             */
/* ------------------------------------------------------------------------ */

#define NKMOD_LOG_ENTRIES 256
#define NKMOD_LOG_UNITS 255 /* 254 characters and the terminator */

typedef struct NKMOD_LOGENTRY {
    uint8_t level; /* 0-3 */
    char16_t text[NKMOD_LOG_UNITS];
} NKMOD_LOGENTRY;

typedef int64_t (*NKMOD_LOGSINK)(const NKMOD_LOGENTRY* entry, void* context);

/* ------------------------------------------------------------------------ */
/* The host-services table: 148 slots in a fixed order                      */
/* ------------------------------------------------------------------------ */

typedef struct NKMOD_COMPLEX {
    float re;
    float im;
} NKMOD_COMPLEX;

typedef void (*NKMOD_TREEVISITOR)(NKMOD_TREE* tree, NKMOD_TREENODE* node, uintptr_t context);
typedef void (*NKMOD_RESERVEDFN)(void);
typedef uint32_t (*NKMOD_RESERVEDZEROFN)(void);

struct NKMOD_HOST {
    /* 0-2 memory */
    void* (*memAlloc)(uint32_t size);
    void* (*memAllocZero)(uint32_t size);
    void (*memFree)(void* block);
    /* 3-4 the global spin lock */
    void (*lockAcquire)(void);
    void (*lockRelease)(void);
    /* 5-8 time */
    int64_t (*localTimeNow)(void);
    void (*localDateTime)(NKMOD_DATETIME* out);
    uint32_t (*tickMs)(void);
    void (*sleepMs)(uint32_t milliseconds);
    /* 9-10 OEM code page */
    int32_t (*oemToWide)(const char* bytes, int32_t count, char16_t* out, int32_t capacity);
    int32_t (*wideToOem)(const char16_t* text, int32_t count, char* out, int32_t capacity);
    /* 11-12 log */
    int64_t (*logPrintf)(const char16_t* format, ...);
    int64_t (*logMessage)(const NKMOD_LANGTABLE* table, uint32_t id, ...);
    /* 13-22 directories and files */
    int32_t (*makeDirectory)(const char16_t* path);
    int32_t (*fileOpen)(NKMOD_FILE* handle, const char16_t* path, uint32_t flags);
    int32_t (*fileClose)(NKMOD_FILE handle);
    int32_t (*fileRead)(NKMOD_FILE handle, void* buffer, int32_t count);
    int32_t (*fileWrite)(NKMOD_FILE handle, const void* buffer, int32_t count);
    uint32_t (*fileSeek)(NKMOD_FILE handle, int32_t distance, int32_t origin);
    int32_t (*fileStat)(const char16_t* path, NKMOD_FILESTAT* out);
    NKMOD_SEARCH (*findFirst)(const char16_t* pattern, NKMOD_FINDDATA* out);
    int32_t (*findNext)(NKMOD_SEARCH search, NKMOD_FINDDATA* out);
    int32_t (*findClose)(NKMOD_SEARCH search);
    /* 23-24 empty */
    NKMOD_RESERVEDFN empty23;
    NKMOD_RESERVEDFN empty24;
    /* 25-40 text, numbers, checksums */
    void (*swap16)(uint16_t* words, int32_t count);
    void (*swap32)(uint32_t* words, int32_t count);
    uint16_t (*crc16)(const void* bytes, int32_t length);
    uint32_t (*crc32)(const void* bytes, int32_t length);
    const char16_t* (*skipBlanks)(const char16_t* text);
    void (*trimRight)(char16_t* text);
    char16_t* (*trimBlanks)(char16_t* text);
    int32_t (*formatUnsigned)(uint32_t value, int32_t base, char16_t* out);
    int32_t (*formatSigned)(int32_t value, int32_t base, char16_t* out);
    int32_t (*parseUnsigned)(const char16_t* text, int32_t base, uint32_t* out);
    int32_t (*parseSigned)(const char16_t* text, int32_t base, int32_t* out);
    int32_t (*splitFields)(char16_t* line, char16_t** fields, int32_t maximum);
    const char16_t* (*fileNamePart)(const char16_t* path);
    const char16_t* (*fileExtension)(const char16_t* path);
    int32_t (*utf8ToWide)(const char* bytes, int32_t length, char16_t* out, int32_t capacity);
    int32_t (*wideToUtf8)(const char16_t* text, int32_t length, char* out, int32_t capacity);
    /* 41 machine reset */
    int32_t (*resetMachine)(NKMOD_MACHINE* machine, uint32_t cold);
    /* 42-47 empty */
    NKMOD_RESERVEDFN empty42;
    NKMOD_RESERVEDFN empty43;
    NKMOD_RESERVEDFN empty44;
    NKMOD_RESERVEDFN empty45;
    NKMOD_RESERVEDFN empty46;
    NKMOD_RESERVEDFN empty47;
    /* 48-52 text decoding and whole files */
    int32_t (*decodeText)(const void* bytes, uint32_t length, int32_t encoding, char16_t** text, int32_t* units,
                          int32_t* lines);
    int32_t (*readFile)(const char16_t* path, void** buffer, uint32_t* size);
    int32_t (*readTextFile)(const char16_t* path, int32_t encoding, char16_t** text, int32_t* units, int32_t* lines);
    int32_t (*writeFile)(const char16_t* path, const void* buffer, int32_t size);
    int32_t (*readFileInto)(const char16_t* path, void* buffer, int32_t size);
    /* 53-59 block pools */
    int32_t (*poolInit)(NKMOD_POOL* pool, int32_t blockSize, int32_t alignment);
    void (*poolFreeAll)(NKMOD_POOL* pool);
    void* (*poolAlloc)(NKMOD_POOL* pool, uint32_t size);
    void* (*poolAllocZero)(NKMOD_POOL* pool, uint32_t size);
    void* (*poolAllocCopy)(NKMOD_POOL* pool, const void* source, uint32_t size);
    char16_t* (*poolStrDup)(NKMOD_POOL* pool, const char16_t* text);
    int32_t (*poolRead)(const NKMOD_POOL* pool, uint32_t offset, uint32_t size, void* out);
    /* 60-63 lists and trees */
    NKMOD_LISTNODE* (*listNth)(const NKMOD_LIST* list, uint32_t index);
    NKMOD_TREENODE* (*treeInsert)(NKMOD_TREE* tree, NKMOD_TREENODE* node, uint32_t key);
    void (*treeRemove)(NKMOD_TREE* tree, NKMOD_TREENODE* node);
    void (*treeClear)(NKMOD_TREE* tree, NKMOD_TREEVISITOR visitor, uintptr_t context);
    /* 64-69 string maps */
    int32_t (*mapInit)(NKMOD_STRMAP* map);
    void (*mapFree)(NKMOD_STRMAP* map);
    int32_t (*mapInsertNode)(NKMOD_STRMAP* map, NKMOD_STRMAPNODE* node);
    int32_t (*mapInsert)(NKMOD_STRMAP* map, const char16_t* key, void* value);
    NKMOD_STRMAPNODE* (*mapFindNode)(const NKMOD_STRMAP* map, const char16_t* key);
    void* (*mapFind)(const NKMOD_STRMAP* map, const char16_t* key);
    /* 70-79 ZIP archives */
    NKMOD_ZIP* (*zipOpen)(const char16_t* path);
    void (*zipClose)(NKMOD_ZIP* zip);
    int32_t (*zipFirst)(NKMOD_ZIP* zip, const char16_t* extensions, NKMOD_ZIPENTRY* out);
    int32_t (*zipNext)(NKMOD_ZIP* zip, NKMOD_ZIPENTRY* out);
    int32_t (*zipOpenEntry)(NKMOD_ZIP* zip);
    int32_t (*zipCloseEntry)(NKMOD_ZIP* zip);
    int32_t (*zipSeekEntry)(NKMOD_ZIP* zip, uint32_t offset);
    int32_t (*zipReadEntry)(NKMOD_ZIP* zip, void* buffer, uint32_t size);
    int32_t (*zipReadText)(NKMOD_ZIP* zip, int32_t encoding, char16_t** text, int32_t* units, int32_t* lines);
    int32_t (*zipLoadFile)(const char16_t* path, const char16_t* extensions, char16_t* name, void** buffer,
                           uint32_t* size);
    /* 80-89 settings-text files */
    NKMOD_INI* (*parseIniText)(const char16_t* text);
    NKMOD_INI* (*loadIniFile)(const char16_t* path);
    void (*freeIniFile)(NKMOD_INI* ini);
    NKMOD_INISECTION* (*iniSection)(const NKMOD_INI* ini, const char16_t* name);
    const NKMOD_INIENTRY* (*iniEntry)(const NKMOD_INISECTION* section, const char16_t* key);
    int32_t (*iniInt)(const NKMOD_INISECTION* section, const char16_t* key, int32_t minimum, int32_t maximum,
                      int32_t fallback);
    uint32_t (*iniUInt)(const NKMOD_INISECTION* section, const char16_t* key, uint32_t minimum, uint32_t maximum,
                        uint32_t fallback);
    const NKMOD_INIENTRY* (*iniEntryIn)(const NKMOD_INI* ini, const char16_t* section, const char16_t* key);
    int32_t (*iniIntIn)(const NKMOD_INI* ini, const char16_t* section, const char16_t* key, int32_t minimum,
                        int32_t maximum, int32_t fallback);
    uint32_t (*iniUIntIn)(const NKMOD_INI* ini, const char16_t* section, const char16_t* key, uint32_t minimum,
                          uint32_t maximum, uint32_t fallback);
    /* 90-93 language resources */
    int32_t (*readResources)(const char16_t* path, NKMOD_RESTABLE** out);
    int32_t (*freeResources)(NKMOD_RESTABLE* table);
    const char16_t* (*resourceString)(const NKMOD_RESTABLE* table, uint32_t id);
    const void* (*resourceData)(const NKMOD_RESTABLE* table, int32_t type, int32_t id, int32_t* size);
    /* 94 BMP pictures */
    int32_t (*loadBitmap)(const char16_t* path, void** pixels, int32_t* width, int32_t* height, int32_t format);
    /* 95-99 FFT and level bars */
    void (*fftSetup)(uint32_t log2n, NKMOD_COMPLEX* twiddles, NKMOD_COMPLEX* inverseTwiddles, uint16_t* swapPairs);
    void (*fftRun)(uint32_t n, NKMOD_COMPLEX* data, const NKMOD_COMPLEX* twiddles, const uint16_t* swapPairs);
    float (*fftMagnitude)(uint32_t n, const NKMOD_COMPLEX* value);
    int32_t (*levelToBar)(float level, int32_t height);
    int32_t (*fftBar)(const NKMOD_COMPLEX* value, uint32_t n, int32_t height);
    /* 100 null module */
    NKMOD_INSTANCE* (*nullModule)(void);
    /* 101-104 the CPU breakpoint list */
    void (*smallTreeInit)(NKMOD_BPLIST* list);
    int32_t (*smallTreeInsert)(NKMOD_BPLIST* list, uint32_t key, uintptr_t value);
    int32_t (*smallTreeFind)(const NKMOD_BPLIST* list, uint32_t key, uintptr_t* value);
    int32_t (*smallTreeRemove)(NKMOD_BPLIST* list, uint32_t key);
    /* 105-107 property defaults and the null property */
    int32_t (*propertyGetDefault)(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* out);
    int32_t (*propertySetDefault)(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* in);
    NKMOD_PROPERTY* (*nullProperty)(void);
    /* 108-111 menu defaults and the null menu */
    int32_t (*menuSetEnabledDefault)(NKMOD_MENU* menu, uint32_t visibleIndex, uint32_t on);
    int32_t (*menuSetCheckedDefault)(NKMOD_MENU* menu, uint32_t visibleIndex, uint32_t on);
    void (*menuSetNotifyDefault)(NKMOD_MENU* menu, NKMOD_MENUNOTIFYFN function, void* data);
    NKMOD_MENU* (*nullMenu)(void);
    /* 112-116 pin groups */
    void (*pinGroupInit)(NKMOD_PINGROUP* group, NKMOD_PININPUT* notify);
    void (*pinGroupSetClock)(NKMOD_PINGROUP* group, NKMOD_CLOCKGEN* clock);
    uint32_t (*pinGroupConnect)(NKMOD_PINGROUP* group, uint32_t index, NKMOD_PININPUT* peer);
    void (*pinGroupWrite)(NKMOD_PINGROUP* group, uint32_t word);
    void (*pinGroupWriteAll)(NKMOD_PINGROUP* group, uint32_t word);
    /* 117-119 pins */
    NKMOD_PININPUT* (*pinInit)(NKMOD_PIN* pin, int32_t mode, NKMOD_PINCALLBACK callback, int32_t level);
    NKMOD_PINHANDLER (*pinSetMode)(NKMOD_PIN* pin, int32_t mode);
    NKMOD_PININPUT* (*nullPin)(void);
    /* 120-125 bus slots, bus defaults and the null bus */
    void (*busSlotInit)(NKMOD_BUSSLOT* slot);
    NKMOD_BUSREADFN busReadDefault;
    NKMOD_BUSWRITEFN busWrite8Default;
    NKMOD_BUSWRITEFN busWrite16Default;
    NKMOD_BUSWRITEFN busWrite32Default;
    NKMOD_ADDRESSBUS* (*nullAddressBus)(void);
    /* 126-133 debug-information defaults and the null debug information */
    void (*debugDestroyDefault)(NKMOD_DEBUGINFO* info);
    int32_t (*debugEnumSourceFilesDefault)(NKMOD_DEBUGINFO* info, NKMOD_SRCFILEFN callback, void* user);
    int32_t (*debugEnumScopeSymbolsDefault)(NKMOD_DEBUGINFO* info, const NKMOD_SCOPE* scope,
                                            NKMOD_SYMBOLFN callback, void* user);
    int32_t (*debugEnumFileLinesDefault)(NKMOD_DEBUGINFO* info, const NKMOD_SRCFILE* file, NKMOD_SRCLINEFN callback,
                                         void* user);
    const NKMOD_SYMBOL* (*debugFindSymbolDefault)(NKMOD_DEBUGINFO* info, uint32_t address);
    const NKMOD_SRCLINE* (*debugFindLineDefault)(NKMOD_DEBUGINFO* info, uint32_t address);
    const NKMOD_SCOPE* (*debugFindScopeDefault)(NKMOD_DEBUGINFO* info, uint32_t address);
    NKMOD_DEBUGINFO* (*nullDebugInfo)(void);
    /* 134-137 extensions, the null window */
    /* Extension: asks the user the question of message id (its text and its
       arguments as logMessage takes them) through the front end, and answers
       with the choice made: NKASK_YES, NKASK_NO, NKASK_CANCEL or NKASK_OK.
       choices is NKASK_CHOICES(buttons, answer): the buttons offered and the
       answer that stands when there is no one to ask (a headless run).
       Question and answer are logged. Hosts without it hold a function that
       answers nothing meaningful here: a caller takes an answer the buttons
       do not offer as the default. */
    int32_t (*askUser)(const NKMOD_LANGTABLE* table, uint32_t id, uint32_t choices, ...);
    /* Extension: the counter that providers of direct access to plain memory
       increment when what they reported may have changed (see NKMOD_BUSDIRECT).
       Null in hosts without direct access. */
    uint32_t* (*busDirectChanges)(void);
    /* Extension: the count of the debugger's reads under way (see "The
       debugger's reads"); a bus read made while it is not 0 changes nothing.
       Null in hosts without it. */
    const uint32_t* (*debugReads)(void);
    NKMOD_WINDOW* (*nullWindow)(void);
    /* 138-142 reserved, the null serial device, the null picture target */
    NKMOD_RESERVEDZEROFN reserved138;
    NKMOD_DEVICE* (*nullDevice)(void);
    NKMOD_RESERVEDFN reserved140;
    NKMOD_RESERVEDFN reserved141;
    NKMOD_PICSRC* (*nullPicsrc)(void);
    /* 143-144 sample-source default, the null wave source */
    void (*waveGetSampleDefault)(NKMOD_WAVESRC* source, int16_t* leftRight);
    NKMOD_WAVESRC* (*nullWavesrc)(void);
    /* 145-147 input defaults, the null input */
    void (*inputPollDefault)(NKMOD_INPUT* input);
    void (*inputSetCaptureDefault)(NKMOD_INPUT* input, uint32_t mode);
    NKMOD_INPUT* (*nullInput)(void);
};

#define NKMOD_HOST_SLOTS 148

/* askUser: the buttons offered and the answers (numbered as the Windows
   message box numbers them). */
enum {
    NKASK_OKONLY = 0,
    NKASK_YESNOCANCEL = 3,
    NKASK_YESNO = 4,
    NKASK_OK = 1,
    NKASK_CANCEL = 2,
    NKASK_YES = 6,
    NKASK_NO = 7
};
#define NKASK_CHOICES(buttons, answer) ((uint32_t)(buttons) | (uint32_t)(answer) << 8)

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ------------------------------------------------------------------------ */
/* Layout facts that modules rely on                                        */
/* ------------------------------------------------------------------------ */

#ifdef __cplusplus
#define NKMOD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define NKMOD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
NKMOD_STATIC_ASSERT(sizeof(NKMOD_HOST) == NKMOD_HOST_SLOTS * sizeof(void*), "148 host slots");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, logMessage) == 12 * 8, "slot 12");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, swap16) == 25 * 8, "slot 25");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, resetMachine) == 41 * 8, "slot 41");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, decodeText) == 48 * 8, "slot 48");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, poolInit) == 53 * 8, "slot 53");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, zipOpen) == 70 * 8, "slot 70");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, parseIniText) == 80 * 8, "slot 80");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, readResources) == 90 * 8, "slot 90");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, nullModule) == 100 * 8, "slot 100");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, propertySetDefault) == 106 * 8, "slot 106");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, nullMenu) == 111 * 8, "slot 111");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, pinInit) == 117 * 8, "slot 117");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, busReadDefault) == 121 * 8, "slot 121");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, nullDebugInfo) == 133 * 8, "slot 133");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, askUser) == 134 * 8, "slot 134");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, busDirectChanges) == 135 * 8, "slot 135");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, debugReads) == 136 * 8, "slot 136");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, nullWindow) == 137 * 8, "slot 137");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, nullPicsrc) == 142 * 8, "slot 142");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_HOST, nullInput) == 147 * 8, "slot 147");

NKMOD_STATIC_ASSERT(offsetof(NKMOD_CLOCKGEN, running) == 72, "clock fields follow its nine operations");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_CLOCKGEN, frequency) == 76, "clock frequency");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_CLOCKGEN, elapsed) == 80, "clock elapsed ticks");
NKMOD_STATIC_ASSERT(sizeof(NKMOD_EVENT) == 32, "event node");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_EVENT, priority) == 20, "event priority");
NKMOD_STATIC_ASSERT(sizeof(NKMOD_TREENODE) == 40, "tree node");
NKMOD_STATIC_ASSERT(sizeof(NKMOD_STRMAPNODE) == 72, "string-map node: the registry's pool alignment");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_PIN, input) == 16, "pin input cell");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_PIN, output) == 32, "pin output link");
NKMOD_STATIC_ASSERT(sizeof(NKMOD_PININPUT) == 16, "pin input cell");
NKMOD_STATIC_ASSERT(sizeof(NKMOD_POOL) == 40, "block pool");
NKMOD_STATIC_ASSERT(sizeof(NKMOD_LOGENTRY) == 512, "log entry");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_WINDOW, mouseButtons) == 56, "window data after seven operations");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_INPUT, bits) == 16, "input bitmap after two operations");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_INI, sections) == 0, "settings object starts with its section map");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_INISECTION, node) == 0, "section record starts with its map node");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_BUSSLOT, defaults) == 0, "a bus slot is a null bus");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_PROGRAM, path) == 8, "program record");
NKMOD_STATIC_ASSERT(offsetof(NKMOD_DRAWITEM, u) == 16, "display-list item header");
NKMOD_STATIC_ASSERT(sizeof(NKMOD_MEMSPACE) == 24, "memory-space row");
#endif

#endif /* NKMOD_H */
