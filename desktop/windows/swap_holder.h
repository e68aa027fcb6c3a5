// Holds a list or grid that is rebuilt whole, and the ones it replaced while
// they are emptied. Only the one on show is measured, laid out and drawn.
//
// A replaced one is either hidden, which costs a pass over every widget in it
// at once, or retired: it stays mapped where it is, in a slot of its own that
// is no longer measured, laid out or drawn, takes neither the pointer nor the
// keyboard, and that screen readers do not see. Retiring costs nothing at
// once; releasing a retired one's children costs a pass over what is left of
// it in every frame that releases some, as it is still styled.
#pragma once

#include <gtk/gtk.h>

#define LUDARO_TYPE_SWAP_HOLDER (ludaro_swap_holder_get_type())
G_DECLARE_FINAL_TYPE(LudaroSwapHolder, ludaro_swap_holder, LUDARO, SWAP_HOLDER, GtkWidget)

// `child` is the one on show from now on, before any other; the one on show
// so far should have been hidden or retired.
void ludaro_swap_holder_show(LudaroSwapHolder* self, GtkWidget* child);
// The one on show, or null.
GtkWidget* ludaro_swap_holder_get_shown(LudaroSwapHolder* self);
// Takes `child`, the one on show, out of sight: hidden, or retired in place.
// The keyboard focus leaves it.
void ludaro_swap_holder_put_away(LudaroSwapHolder* self, GtkWidget* child, bool retire);
// The holder of a list or grid it holds, shown or put away; null when there
// is none.
LudaroSwapHolder* ludaro_swap_holder_of(GtkWidget* child);
// Any child, once emptied.
void ludaro_swap_holder_remove(LudaroSwapHolder* self, GtkWidget* child);
