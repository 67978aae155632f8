// Loads the host IPMI access library by its bare name and resolves its entry points.
#define RAC_MODULE "vexa"
#include "vexa.h"
#include "tracelog.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

// Pairs an exported symbol name with the byte offset of the function-pointer field in
// VexaEntryTable that receives it, so one loop in loadVexa can fill every field.
struct EntryName {
    const char* symbol;
    size_t offset;
};

// Expanded from VEXA_ENTRY_POINTS: each entry's symbol is "HSTIPM" plus its name, stored in the
// field fpHSTIPM plus that name; HSTIPMIFreeGeneric follows the list by hand.
const EntryName kEntries[] = {
#define VEXA_NAME_(name, ret, params) {"HSTIPM" #name, offsetof(VexaEntryTable, fpHSTIPM##name)},
    VEXA_ENTRY_POINTS(VEXA_NAME_)
#undef VEXA_NAME_
    {"HSTIPMIFreeGeneric", offsetof(VexaEntryTable, fpHSTIPMIFreeGeneric)},
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == VEXA_ENTRY_COUNT, "52 entry points");
// The table is only the library handle plus one pointer-sized slot per entry, so the offsets above
// cover every function field.
static_assert(sizeof(VexaEntryTable) == (VEXA_ENTRY_COUNT + 1) * sizeof(void*), "handle + entries");

// When set, loadVexa hands the table to this function instead of opening the library.
VexaProvider gProvider = nullptr;
// A plain buffer rather than std::string: a -O0 build would otherwise export the string
// template code it instantiates from this library.
char gLibraryName[4096] = VEXA_LIBRARY_NAME;

} // namespace

extern "C" {

// Returns the previous provider so a caller can restore it; null sends loadVexa back to dlopen.
VexaProvider vexaSetProvider(VexaProvider provider) {
    VexaProvider old = gProvider;
    gProvider = provider;
    return old;
}

// Null restores the default name; a name longer than the buffer is cut by snprintf.
void vexaSetLibraryName(const char* name) {
    std::snprintf(gLibraryName, sizeof gLibraryName, "%s", name ? name : VEXA_LIBRARY_NAME);
}

unsigned loadVexa(VexaEntryTable* table) {
    RAC_TRACE_FN(__func__);
    if (table == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    if (gProvider != nullptr) return gProvider(table);
    // RTLD_NOW binds all undefined symbols at load, so a library that cannot be fully bound fails
    // here rather than on a later call.
    void* h = dlopen(gLibraryName, RTLD_NOW);
    if (h == nullptr) {
        RAC_ERROR("loadVexa: Failed to load library: %s\n", dlerror());
        return RACIPMI_LIB_LOAD_FAILED;
    }
    table->hLibrary = h;
    for (const EntryName& e : kEntries) {
        // Clears any pending error so the test after dlsym reports only this lookup.
        dlerror();
        void* sym = dlsym(h, e.symbol);
        if (dlerror() != nullptr || sym == nullptr) {
            RAC_ERROR("loadVexa: Failed to load symbol: %s\n", e.symbol);
            // On any missing symbol the library is closed and the table zeroed, so a caller never
            // keeps a partly filled table.
            unloadVexa(table);
            std::memset(table, 0, sizeof *table);
            return RACIPMI_BUF_TOO_SMALL;
        }
        // memcpy moves the void* into the function-pointer slot at its offset without casting
        // between object and function pointers.
        std::memcpy(reinterpret_cast<char*>(table) + e.offset, &sym, sizeof sym);
    }
    return RACIPMI_SUCCESS;
}

void unloadVexa(VexaEntryTable* table) {
    // Does nothing for a null table or one without a handle, so a second call after unloading
    // returns at once.
    if (table == nullptr || table->hLibrary == nullptr) return;
    if (dlclose(table->hLibrary) != 0)
        RAC_ERROR("unloadVexa: failed to unload: %s\n\n", gLibraryName);
    table->hLibrary = nullptr;
}

} // extern "C"
