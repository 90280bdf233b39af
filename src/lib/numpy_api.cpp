/*
 * Finds NumPy's C-API function table at run time without NumPy's headers. The first call of api()
 * imports the core multiarray module, takes the pointer out of its _ARRAY_API capsule, checks the
 * ABI and C-API versions, and copies five entries into a file-level Api table. Later calls return
 * that same table. The loaded flag is set only after every entry is copied, so a failed load is
 * retried on the next call. Every failure becomes an internal failure carrying a description,
 * including that of any pending Python exception.
 */
#include "lib/numpy_api.hpp"

#include <charconv>
#include <string>

#include "lib/errors.hpp"

namespace korvale::py::numpy {

namespace {

// Slot numbers in the table; unchanged from NumPy 1.17 through 2.x. Slots
// 0 and 211 give the table's ABI and C-API versions, checked before any
// other slot is read.
constexpr int SLOT_ABI_VERSION = 0;
constexpr int SLOT_API_VERSION = 211;
// Only these two ABI versions are accepted; any other stops the load before any slot but 0 and 211
// is read.
constexpr unsigned ABI_NUMPY_1 = 0x01000009;
constexpr unsigned ABI_NUMPY_2 = 0x02000000;
constexpr unsigned API_NUMPY_1_17 = 0x0d;
constexpr int SLOT_ARRAY_TYPE = 2;
constexpr int SLOT_DESCR_FROM_TYPE = 45;
constexpr int SLOT_NEW_FROM_DESCR = 94;
constexpr int SLOT_EQUIV_TYPES = 182;
constexpr int SLOT_SET_BASE_OBJECT = 282;

bool loaded = false;
Api table{};
// Empty means not yet looked up; it is filled only once the major version has been read
// successfully.
std::string core_module;  // "numpy._core" or "numpy.core", once known

const char* capsule_failure = "Failed to access NumPy array API capsule";

[[noreturn]] void fail_with_pending() {
    PyError error = PyError::take();
    internal_failure(std::string(capsule_failure) + ": " + describe_exception(error.exception()));
}

// Turns the null result of a C-API call into an internal failure quoting the exception Python set;
// otherwise it hands back the new reference for Ref::steal.
PyObject* need(PyObject* p) {
    if (p == nullptr) fail_with_pending();
    return p;
}

// NumPy 2 moved its core to numpy._core; NumPy 1 has it at numpy.core.
const std::string& core_module_name() {
    if (!core_module.empty()) return core_module;
    Ref numpy = Ref::steal(need(PyImport_ImportModule("numpy")));
    Ref version = Ref::steal(need(PyObject_GetAttrString(numpy.get(), "__version__")));
    Ref lib = Ref::steal(need(PyImport_ImportModule("numpy.lib")));
    // numpy.lib.NumpyVersion parses the version string, so pre-release strings such as '2.0.0rc1'
    // still yield major 2.
    Ref parsed = Ref::steal(need(PyObject_CallMethod(lib.get(), "NumpyVersion", "O", version.get())));
    Ref major_obj = Ref::steal(need(PyObject_GetAttrString(parsed.get(), "major")));
    long major = PyLong_AsLong(major_obj.get());
    // PyLong_AsLong returns -1 both for the value -1 and on error; only PyErr_Occurred tells the
    // two apart.
    if (major == -1 && PyErr_Occurred()) fail_with_pending();
    core_module = major >= 2 ? "numpy._core" : "numpy.core";
    return core_module;
}

// Lowercase digits with no leading zeros. For example, 0x02000000 prints as "0x2000000", and 16
// characters fit any unsigned value of up to 64 bits.
std::string hex(unsigned value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return "0x" + std::string(digits, end);
}

// A table of another layout (a NumPy of another ABI, or one older than the
// slots read here) is refused before any of its other slots is used.
void check_versions(void** slots) {
    using Version = unsigned (*)();
    // Slots 0 and 211 hold functions that return the versions, so they are called rather than read
    // as values.
    const unsigned abi = reinterpret_cast<Version>(slots[SLOT_ABI_VERSION])();
    if (abi != ABI_NUMPY_1 && abi != ABI_NUMPY_2) {
        internal_failure(std::string(capsule_failure) + ": NumPy's ABI version " + hex(abi) +
                         " is not one this module reads (" + hex(ABI_NUMPY_1) + " or " + hex(ABI_NUMPY_2) + ")");
    }
    const unsigned api = reinterpret_cast<Version>(slots[SLOT_API_VERSION])();
    // Only a lower bound applies: newer C-API versions pass, because the slots read here are
    // unchanged since 1.17.
    if (api < API_NUMPY_1_17) {
        internal_failure(std::string(capsule_failure) + ": NumPy's C-API version " + hex(api) +
                         " is older than NumPy 1.17's (" + hex(API_NUMPY_1_17) + ")");
    }
}

void load() {
    const std::string module_name = core_module_name() + ".multiarray";
    Ref multiarray = Ref::steal(need(PyImport_ImportModule(module_name.c_str())));
    Ref capsule = Ref::steal(need(PyObject_GetAttrString(multiarray.get(), "_ARRAY_API")));
    if (!PyCapsule_CheckExact(capsule.get()))
        internal_failure(std::string(capsule_failure) + ": _ARRAY_API is not a capsule");
    const char* name = PyCapsule_GetName(capsule.get());
    // A capsule's pointer is returned only when asked for under the capsule's own name, so a null
    // name is passed on as is, with any error left by the lookup cleared.
    if (name == nullptr) PyErr_Clear();
    void* pointer = PyCapsule_GetPointer(capsule.get(), name);
    if (pointer == nullptr) {
        PyErr_Clear();
        internal_failure(std::string(capsule_failure) + ": the capsule holds no pointer");
    }
    void** slots = static_cast<void**>(pointer);
    // The versions are checked before any of the five function slots is copied.
    check_versions(slots);
    table.array_type = static_cast<PyTypeObject*>(slots[SLOT_ARRAY_TYPE]);
    table.descr_from_type = reinterpret_cast<decltype(table.descr_from_type)>(slots[SLOT_DESCR_FROM_TYPE]);
    table.new_from_descr = reinterpret_cast<decltype(table.new_from_descr)>(slots[SLOT_NEW_FROM_DESCR]);
    table.equiv_types = reinterpret_cast<decltype(table.equiv_types)>(slots[SLOT_EQUIV_TYPES]);
    table.set_base_object = reinterpret_cast<decltype(table.set_base_object)>(slots[SLOT_SET_BASE_OBJECT]);
    loaded = true;
}

}  // namespace

// Loads on the first call and returns the cached table afterwards. A failed load throws and leaves
// loaded false.
const Api& api() {
    if (!loaded) load();
    return table;
}

}  // namespace korvale::py::numpy
