/*
 * Includes the constants header first, proving it compiles with nothing before it.
 */
#include "Pagix/PagixConstants.h"

bool constants_header_compiles()
{
    return APPLICATION_Name == QLatin1String("kivocr");
}
