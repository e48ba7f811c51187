/*
 * Writes the code in plain decimal, a negative one with its sign.
 */
#include "Platform.h"

namespace Platform {

QString exitCodeText(int exitCode)
{
    return QString::number(exitCode);
}

} // namespace Platform
