/*
 * Sorts a captured exception by rethrowing it into handlers tried in order, std::exception after
 * its subclasses.
 */
#include "slim/failure.h"

#include "psd/document.h"

#include <new>

namespace slim {

failure describe_failure(std::exception_ptr error) {
    try {
        // The pointer must not be null: rethrowing an empty one is undefined.
        std::rethrow_exception(error);
    } catch (const failure& f) {
        return f;
    } catch (const psd::format_error& e) {
        return failure("FormatError", e.what());
    } catch (const psd::io_error& e) {
        return failure("IOError", e.what());
    } catch (const std::bad_alloc&) {
        return failure("MemoryError", "not enough memory");
    } catch (const std::exception& e) {
        return failure("Error", e.what());
    } catch (...) {
        // Thrown values outside std::exception have no what() to pass on.
        return failure("Error", "unknown error");
    }
}

}  // namespace slim
