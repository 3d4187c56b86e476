/*
 * Builds the product details once from build-time macros and returns that object on every call.
 */
#include "tasks/product_info.h"

namespace tasks {

const ProductInfo& GetProductInfo() {
  static const ProductInfo info{ORVANDEL_PRODUCT_NAME, ORVANDEL_VERSION, ORVANDEL_LEGAL_COPYRIGHT,
                                ORVANDEL_COMPANY_NAME, ORVANDEL_FILE_DESCRIPTION};
  return info;
}

}  // namespace tasks
