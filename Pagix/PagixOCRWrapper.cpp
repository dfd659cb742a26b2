#include "Pagix/PagixOCRWrapper.h"
