#include "swap_holder.h"

#include <algorithm>
#include <array>

namespace {

// A list retired stays in its slot, and no slot ever changes place: a list
// whose place among its siblings changed would match its style anew, and so
// would every widget in it, which costs far more than hiding it. The child on
// show and the last one retired each have a slot.
constexpr std::size_t SLOTS = 2;

bool is_empty(GtkWidget* slot) {
  return gtk_widget_get_first_child(slot) == nullptr;
}

// Whether the pointer, the keyboard and screen readers reach a slot.
void set_reached(GtkWidget* slot, bool reached) {
  gtk_widget_set_can_target(slot, reached);
  gtk_widget_set_can_focus(slot, reached);
  gtk_accessible_update_state(GTK_ACCESSIBLE(slot), GTK_ACCESSIBLE_STATE_HIDDEN, !reached, -1);
}

}  // namespace

struct _LudaroSwapHolder {
  GtkWidget parent_instance;

  std::array<GtkWidget*, SLOTS> slots;
  GtkWidget* shown;    // the slot of the child on show, or null
  GtkWidget* retired;  // the slot of the last child retired, or null
};

G_DEFINE_FINAL_TYPE(LudaroSwapHolder, ludaro_swap_holder, GTK_TYPE_WIDGET)

namespace {

GtkWidget* shown_slot(GtkWidget* widget) {
  return LUDARO_SWAP_HOLDER(widget)->shown;
}

void measure(GtkWidget* self, GtkOrientation orientation, int for_size, int* minimum, int* natural,
             int* minimum_baseline, int* natural_baseline) {
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
  if (GtkWidget* slot = shown_slot(self)) {
    gtk_widget_measure(slot, orientation, for_size, minimum, natural, nullptr, nullptr);
  }
}

// The other slot keeps the allocation it had: laying out a retired list
// again would cost a pass over its children for nothing.
void size_allocate(GtkWidget* self, int width, int height, int baseline) {
  if (GtkWidget* slot = shown_slot(self)) {
    gtk_widget_allocate(slot, width, height, baseline, nullptr);
  }
}

void snapshot(GtkWidget* self, GtkSnapshot* snapshot) {
  if (GtkWidget* slot = shown_slot(self)) {
    gtk_widget_snapshot_child(self, slot, snapshot);
  }
}

GtkSizeRequestMode get_request_mode(GtkWidget* self) {
  GtkWidget* slot = shown_slot(self);
  return slot != nullptr ? gtk_widget_get_request_mode(slot) : GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

void compute_expand(GtkWidget* self, gboolean* hexpand, gboolean* vexpand) {
  GtkWidget* slot = shown_slot(self);
  *hexpand = slot != nullptr && gtk_widget_compute_expand(slot, GTK_ORIENTATION_HORIZONTAL);
  *vexpand = slot != nullptr && gtk_widget_compute_expand(slot, GTK_ORIENTATION_VERTICAL);
}

void dispose(GObject* object) {
  auto* self = LUDARO_SWAP_HOLDER(object);
  self->shown = self->retired = nullptr;
  for (GtkWidget*& slot : self->slots) {
    g_clear_pointer(&slot, gtk_widget_unparent);
  }
  G_OBJECT_CLASS(ludaro_swap_holder_parent_class)->dispose(object);
}

}  // namespace

static void ludaro_swap_holder_class_init(LudaroSwapHolderClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = measure;
  widget_class->size_allocate = size_allocate;
  widget_class->snapshot = snapshot;
  widget_class->get_request_mode = get_request_mode;
  widget_class->compute_expand = compute_expand;
}

static void ludaro_swap_holder_init(LudaroSwapHolder* self) {
  for (GtkWidget*& slot : self->slots) {
    slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_parent(slot, GTK_WIDGET(self));
    set_reached(slot, false);
  }
  self->shown = self->retired = nullptr;
}

void ludaro_swap_holder_show(LudaroSwapHolder* self, GtkWidget* child) {
  GtkWidget* slot = self->shown;
  if (slot == nullptr) {
    const auto empty = std::ranges::find_if(self->slots, is_empty);
    if (empty != self->slots.end()) {
      slot = *empty;
    } else {
      // Both slots hold children being emptied. The older ones are hidden,
      // which costs a pass over what is left of them, and the new child goes
      // before them.
      slot = *std::ranges::find_if(self->slots,
                                   [self](GtkWidget* each) { return each != self->retired; });
      for (GtkWidget* old = gtk_widget_get_first_child(slot); old != nullptr;
           old = gtk_widget_get_next_sibling(old)) {
        gtk_widget_set_visible(old, false);
      }
    }
    self->shown = slot;
    set_reached(slot, true);
    gtk_widget_queue_resize(GTK_WIDGET(self));
  }
  gtk_box_prepend(GTK_BOX(slot), child);
}

GtkWidget* ludaro_swap_holder_get_shown(LudaroSwapHolder* self) {
  GtkWidget* child = self->shown != nullptr ? gtk_widget_get_first_child(self->shown) : nullptr;
  return child != nullptr && gtk_widget_get_visible(child) ? child : nullptr;
}

void ludaro_swap_holder_put_away(LudaroSwapHolder* self, GtkWidget* child, bool retire) {
  GtkWidget* slot = gtk_widget_get_parent(child);
  g_return_if_fail(slot != nullptr && slot == self->shown);
  if (!retire) {
    gtk_widget_set_visible(child, false);
    return;
  }
  GtkRoot* root = gtk_widget_get_root(child);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  if (focus != nullptr && (focus == slot || gtk_widget_is_ancestor(focus, slot))) {
    gtk_root_set_focus(root, nullptr);
  }
  set_reached(slot, false);
  self->retired = slot;
  self->shown = nullptr;
  gtk_widget_queue_resize(GTK_WIDGET(self));
  gtk_widget_queue_draw(GTK_WIDGET(self));
}

LudaroSwapHolder* ludaro_swap_holder_of(GtkWidget* child) {
  return LUDARO_SWAP_HOLDER(gtk_widget_get_ancestor(child, LUDARO_TYPE_SWAP_HOLDER));
}

void ludaro_swap_holder_remove(LudaroSwapHolder* self, GtkWidget* child) {
  GtkWidget* slot = gtk_widget_get_parent(child);
  g_return_if_fail(slot != nullptr && gtk_widget_get_parent(slot) == GTK_WIDGET(self));
  gtk_box_remove(GTK_BOX(slot), child);
  if (slot == self->retired && is_empty(slot)) {
    self->retired = nullptr;
  }
}
