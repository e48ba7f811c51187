/*
 * Sorts a caught exception into a failure kind with a message, and gives each kind its fixed
 * English name. The sorting rethrows the exception and lets the first matching handler decide.
 */
#include "base/failure.h"

#include "psd/document.h"
#include "base/messages.h"

#include <new>

namespace slim {

const char* failure_kind_name(failure_kind kind) {
    switch (kind) {
        case failure_kind::io:
            return "IOError";
        case failure_kind::format:
            return "FormatError";
        case failure_kind::verify:
            return "VerifyError";
        case failure_kind::depth:
            return "DepthError";
        case failure_kind::memory:
            return "MemoryError";
        case failure_kind::lock:
            return "LockError";
        case failure_kind::permission:
            return "PermissionError";
        case failure_kind::link:
            return "LinkError";
        case failure_kind::in_use:
            return "FileInUse";
        case failure_kind::read_only:
            return "ReadOnly";
        // Leaves the switch for the general name, which a value outside the enum gets too.
        case failure_kind::other:
            break;
    }
    return "Error";
}

failure describe_failure(std::exception_ptr error) {
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const failure& f) {
        // Must stay ahead of the std::exception handler: failure derives from std::runtime_error,
        // so there it would lose its kind and become other.
        return f;
    } catch (const psd::format_error& e) {
        return failure(failure_kind::format, e.what());
    } catch (const psd::io_error& e) {
        return failure(failure_kind::io, e.what());
    } catch (const std::bad_alloc&) {
        return failure(failure_kind::memory, text_of(message::reason_no_memory));
    } catch (const std::exception& e) {
        return failure(failure_kind::other, e.what());
    } catch (...) {
        return failure(failure_kind::other, text_of(message::reason_unknown));
    }
}

}  // namespace slim
