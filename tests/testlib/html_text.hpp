#pragma once
// Reading pages as a browser does, for the tests of the page writer and views.
#include <string>

namespace testing_support {

// What a browser reads back from escaped element text or an attribute value:
// the entities the page writer writes become their characters again.
std::string unescapeHtml(std::string text);

}  // namespace testing_support
