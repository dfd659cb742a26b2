#pragma once
#include "Pagix/pagix_export.h"
