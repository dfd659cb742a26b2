// The public headers compile on their own, with nothing before them and only
// what libPagix's link interface gives (Qt Core; no ONNX Runtime include path).
#include "Pagix/PagixOCRWrapper.h"

#include <gtest/gtest.h>

#include <type_traits>

static_assert(!std::is_copy_constructible_v<PagixOCRWrapper>);
static_assert(!std::is_copy_assignable_v<PagixOCRWrapper>);
static_assert(std::is_constructible_v<PagixOCRWrapper, QString, QString, QString, QString>);
static_assert(std::is_constructible_v<PagixOCRWrapper, QString, QString, QString, QString, int>);

// Defined in pagix_header_constants.cpp, which includes the constants header first.
bool constants_header_compiles();

TEST(PagixHeaders, CompileAlone)
{
    EXPECT_TRUE(constants_header_compiles());
    // Constructing and destroying a wrapper through the header alone.
    PagixOCRWrapper w{QString(), QString(), QString(), QString()};
    EXPECT_FALSE(w.getIsOK());
}
