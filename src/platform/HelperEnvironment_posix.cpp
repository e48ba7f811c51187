/*
 * Reads the environment afresh on each call, so earlier setenv() changes are included.
 */
#include "Platform.h"

namespace Platform {

QProcessEnvironment helperProcessEnvironment()
{
    return QProcessEnvironment::systemEnvironment();
}

} // namespace Platform
