/*
 * Registers the record structs as boxed types whose copy and free functions use C++ new and
 * delete, so the shared pointer inside keeps its count right.
 */
#include "record_types.h"

namespace {

template <typename Boxed>
gpointer copy_boxed(gpointer boxed) {
  return new Boxed(*static_cast<const Boxed*>(boxed));
}

template <typename Boxed>
void free_boxed(gpointer boxed) {
  delete static_cast<Boxed*>(boxed);
}

template <typename Boxed>
GType register_boxed(const char* name) {
  return g_boxed_type_register_static(name, copy_boxed<Boxed>, free_boxed<Boxed>);
}

}  // namespace

GType ludaro_entry_get_type() {
  // The static registers the type on first use and just once.
  static GType type = register_boxed<LudaroEntry>("LudaroEntry");
  return type;
}

GType ludaro_play_get_type() {
  static GType type = register_boxed<LudaroPlay>("LudaroPlay");
  return type;
}
