// The control socket's key names (platform/control/keys.h) are the
// toolkit's: each names the key code the native layer makes of its virtual
// key as vlafGetKeyName names it.
#include <gtest/gtest.h>

#include <string>

#include "platform/control/keys.h"
#include "window/look/vlafkey.h"
#include "window/native/vwindowmswproc_int.h"

namespace {

TEST(ControlKeyNames, AreTheToolkitsNamesOfTheKeysTheyPress) {
  vwindowmsw::proc::initKeyTable();
  const uint16_t *table = vwindowmsw::proc::input().keyTable;
  for (const platform::control::KeyName &key : platform::control::keyNames()) {
    SCOPED_TRACE(key.name);
    ASSERT_LT(key.vk, 256u);
    // The space bar reaches the toolkit as its character.
    uint16_t code = key.vk == VK_SPACE ? uint16_t(' ') : table[key.vk];
    ASSERT_NE(code, 0) << "the toolkit has no key for virtual key " << key.vk;
    char name[vlafKEY_NAME_SIZE];
    vlafGetKeyName(code, name);
    EXPECT_EQ(std::string(name), key.name);
  }
}

}  // namespace
