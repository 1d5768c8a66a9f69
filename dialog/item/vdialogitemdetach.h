// Takes some items out of an item list for a scope, without the list
// noticing: a store or copy that must not write them sees a list without
// them, its focus, confirm, abandon and default-focus indices moved to the
// same items (-1 for a removed one) and a grab on a removed item cleared.
// The elements, indices and grab are put back exactly as they were when
// the scope ends, an exception included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vobject.h"

class vdialogItemListDetached {
 public:
  // Null entries of `items` stand for nothing.
  vdialogItemListDetached(vdialogItemList *list, std::initializer_list<const vobject *> items) : list_(list) {
    vobjectList &objects = list_->list;
    saved_.assign(objects.begin, objects.end);
    focus_ = list_->focus;
    confirm_ = list_->confirm;
    abandon_ = list_->abandon;
    defaultFocus_ = list_->defaultFocus;
    grab_ = list_->grab;
    auto detached = [&](const vobject *element) {
      if (!element) return false;
      for (const vobject *item : items)
        if (item == element) return true;
      return false;
    };
    std::vector<int> removed;
    vobject **out = objects.begin;
    for (int i = 0; i < static_cast<int>(saved_.size()); ++i) {
      vobject *element = saved_[static_cast<size_t>(i)];
      if (detached(element))
        removed.push_back(i);
      else
        *out++ = element;
    }
    objects.end = out;
    auto shift = [&](int16_t index) -> int16_t {
      if (index < 0) return index;
      int before = 0;
      for (int r : removed) {
        if (r == index) return -1;
        if (r < index) ++before;
      }
      return static_cast<int16_t>(index - before);
    };
    list_->focus = shift(focus_);
    list_->confirm = shift(confirm_);
    list_->abandon = shift(abandon_);
    list_->defaultFocus = shift(defaultFocus_);
    if (grab_ && detached(&grab_->object)) list_->grab = nullptr;
  }
  ~vdialogItemListDetached() {
    vobjectList &objects = list_->list;
    std::copy(saved_.begin(), saved_.end(), objects.begin);
    objects.end = objects.begin + saved_.size();
    list_->focus = focus_;
    list_->confirm = confirm_;
    list_->abandon = abandon_;
    list_->defaultFocus = defaultFocus_;
    list_->grab = grab_;
  }
  vdialogItemListDetached(const vdialogItemListDetached &) = delete;
  vdialogItemListDetached &operator=(const vdialogItemListDetached &) = delete;

 private:
  vdialogItemList *list_;
  std::vector<vobject *> saved_;
  int16_t focus_, confirm_, abandon_, defaultFocus_;
  vdialogItem *grab_;
};
