// The program's GResource (window templates) is registered by hand, since a
// static library would drop an unreferenced constructor.
#pragma once

namespace ludaro {

// Registers the resource once; every window's class_init calls it.
void ensure_resources();

}  // namespace ludaro
