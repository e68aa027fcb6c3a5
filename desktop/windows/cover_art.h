// The square picture of a game in a sidebar row or a cover tile: the dice
// until the picture is there, then the picture covering the square.
#pragma once

#include <string>

#include <adwaita.h>

#define LUDARO_TYPE_COVER_ART (ludaro_cover_art_get_type())
G_DECLARE_FINAL_TYPE(LudaroCoverArt, ludaro_cover_art, LUDARO, COVER_ART, GtkWidget)

// A size x size card for the picture at `url` (the address as fetched; empty
// for none), showing the dice at `dice_size` pixels until the picture comes.
// The picture is asked for at the card's size in device pixels (its size times
// the scale of its screen, rounded up) and drawn at its size; a card moved to
// a screen of another scale asks for it at the new size. A picture in the
// thumbnail cache shows at once, a cached failure keeps the dice, and any
// other starts loading; a picture that arrives after the card has left its
// window is only cached. One that arrives while the card is scrolled wholly
// out of sight is shown a little later, together with the others that came
// meanwhile, or as soon as its scroller scrolls or changes. The card holds one
// child: the dice, replaced by the picture when it comes.
LudaroCoverArt* ludaro_cover_art_new(const std::string& url, int size, int dice_size);

// Whether the card is scrolled into view now: a picture still to come is then
// fetched before those of the cards off screen, and one held back is shown.
void ludaro_cover_art_set_on_screen(LudaroCoverArt* self, bool on_screen);
