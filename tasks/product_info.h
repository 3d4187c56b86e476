#pragma once
// What the program says about itself (the About box, the update check, the
// crash report): fixed by the build, not read from a resource at run time.

#include <string>

namespace tasks {

struct ProductInfo {
  std::string ProductName;
  std::string ProductVersion;
  std::string LegalCopyright;
  std::string CompanyName;
  std::string FileDescription;
};

const ProductInfo& GetProductInfo();

}  // namespace tasks
