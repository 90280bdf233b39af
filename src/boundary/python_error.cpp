#include "boundary/python_error.hpp"

#include <new>

#include "core/failure.hpp"
#include "core/memory.hpp"

namespace korvale::py {

PyError PyError::take() {
    PyObject* exc = PyErr_GetRaisedException();
    if (exc == nullptr)
        return make(PyExc_SystemError, "attempted to fetch exception but none was set");
    return PyError(Ref::steal(exc));
}

PyError PyError::make(PyObject* type, std::string text) {
    Ref message = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (!message) return take();
    Ref exc = Ref::steal(PyObject_CallFunctionObjArgs(type, message.get(), nullptr));
    if (!exc) return take();
    return PyError(std::move(exc));
}

void PyError::set_pending() { PyErr_SetRaisedException(exc_.release()); }

namespace {

// An allocation refused past the up-front checks (a limit they could not
// see, or memory taken by others meanwhile): what the process could still
// get tells the user where the limit lies. Building the message may itself
// fail; the bare MemoryError is left then.
void set_allocation_failure() noexcept {
    try {
        std::string text = "not enough memory: an allocation of the call was refused";
        if (const auto available = available_memory()) text += ", with " + describe_bytes(*available) + " available";
        PyErr_SetString(PyExc_MemoryError, text.c_str());
    } catch (...) {
        PyErr_NoMemory();
    }
}

}  // namespace

bool set_python_error(const std::exception_ptr& failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (PyError& e) {
        e.set_pending();
    } catch (const InputError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const MemoryShortage& e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        set_allocation_failure();
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace korvale::py
