// The text classes of help node texts and the styles and rulers they share.
//
// A node's text is a text of its own class, vhelpdocText: editable only
// while it is being filled (no document and no node yet), after that
// replace and delete requests are ignored without error; copying, loading
// and storing one always raise Module "i don't think so...". Its images
// are graphics of the class vhelpdocTextGraphic, which draw their
// document's image of their name (nothing when there is none). Link runs
// carry the shared link style (Underline On), popup-link runs the shared
// popup style ("Dashed Underline" On), both of the class
// vhelpdocDashedUnderLineStyle: a text style that knows that one more
// attribute (a name). The shared styles and rulers live as long as the
// module and are in no text's tables, so destroying a text never destroys
// them, and a change of one reaches every text that uses it.
#pragma once

#include <cstdint>

#include "helpdoc/vhelpdoc.h"
#include "runtime/vdict.h"
#include "text/vtext.h"

// A link of a node text (in the text's order, ascending Offset). Offset is
// a position of the final text (after the images), Length never changes.
enum : int32_t { helpdocLINK = 0, helpdocLINK_POPUP = 1, helpdocLINK_DOCUMENT = 2 };
typedef struct helpdocLink {
  int32_t linkType;  // helpdocLINK...
  int32_t offset;
  int32_t length;
  vstr *context;   // owned
  vstr *document;  // owned; null but for helpdocLINK_DOCUMENT
} helpdocLink;

// A help node text: a vtext followed by what the node text needs.
typedef struct vhelpdocText {
  vtext text;
  helpdocDocument *document;  // null while the text is filled
  helpdocNode *node;          // null while the text is filled
  int32_t width;              // the view width in whole units, 0 = not set
  // Each wrapping ruler of the text -> its wrap offset (16.16). The text
  // owns them through this dictionary alone: none carries the owned flag,
  // none is in the text's ruler table.
  vdict *wrapRulers;
  int32_t linkCount;
  helpdocLink *links;  // owned
} vhelpdocText;

// A help image in a node text: draws the document's image of that name.
typedef struct vhelpdocTextGraphic {
  vtextGraphic graphic;
  helpdocDocument *document;  // not owned
  const vname *imageName;
} vhelpdocTextGraphic;

// The text module's record: the classes, the shared styles and rulers.
enum : int { helpdocJUSTIFY_LEFT = 0, helpdocJUSTIFY_RIGHT, helpdocJUSTIFY_CENTER, helpdocJUSTIFY_FULL };
typedef struct helpdocTextModule {
  vclass *textClass;
  vclass *graphicClass;
  vclass *dashedStyleClass;
  vtextStyle *bold;       // Bold On
  vtextStyle *italic;     // Italic On
  vtextStyle *link;       // Underline On
  vtextStyle *popupLink;  // "Dashed Underline" On
  vtextRuler *justification[4];  // Justification Left, Right, Center, Full
  vtextAttributeRegistry *dashedRegistry;
} helpdocTextModule;

// The module record, started on first use.
const helpdocTextModule *helpdocGetTextModule(void);
vclass *helpdocGetTextClass(void);
vclass *helpdocGetTextGraphicClass(void);
vclass *helpdocGetDashedUnderLineStyleClass(void);
vtextStyle *helpdocGetLinkStyle(void);
vtextStyle *helpdocGetPopupLinkStyle(void);
// The name "Dashed Underline".
const vname *helpdocGetDashedUnderlineName(void);

// A new wrapping ruler ("Wrap" On) recorded in the text's wrap-ruler
// dictionary with its wrap offset (16.16); the text owns it.
vtextRuler *helpdocCreateWrapRuler(vhelpdocText *text, vfixed offset);
