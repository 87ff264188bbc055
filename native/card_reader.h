// What screen readers see of the gesture card, a window of its own over the panel: a dialog
// named by its title whose objects are the texts and buttons it shows, where it shows them,
// with the button the keys act on focused. The mascot window lists the card among its objects
// in place of the panel it covers (platform/ui). Main thread only.
#pragma once
#include <QRectF>
#include <QString>
#include <vector>

class QWindow;

namespace native::card_reader {

struct Item {
    QString key; // "button:accept", "text:title": a reader keeps talking to the same object
    bool button = false;
    QString name;  // what a reader says
    QString value; // a labelled text's own text, as "1" for "Cantidad"
    QRectF frame;  // in the card's points
    bool enabled = true;
    bool focused = false;
};

// The card as its reader sees it; the overlay's window is one.
class Card {
public:
    virtual ~Card() = default;
    virtual QString name() const = 0;
    virtual std::vector<Item> items() const = 0; // what it shows, in reading order
    virtual void press(const QString& key) = 0;  // as a click on the button would
    virtual void focus(const QString& key) = 0;  // as Tab would
    virtual QWindow* host() const = 0;           // the window it lies over, or none yet
};

// Lets readers reach windows that are cards; safe to call more than once.
void expose();

// Tells readers what changed on the card since the last call: its name, what it shows, the
// names and states of its objects, and the focus. Free while no reader is listening.
void tell(QWindow& card);

} // namespace native::card_reader
