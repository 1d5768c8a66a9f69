// The sample help set the build writes (lib/vmarlok.vhs, lib/helpdocs),
// found the way the server finds it: the installation's "helpdocs"
// directory beside its resource file. Every document opens, every link
// reaches its topic, every keyword its nodes, every inline image loads
// (the server's core images registered as the server does).
// The demo client's set (lib/helpdemo.vhs) names the same documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "helpdoc/tests/support/helpdoc_test.h"
#include "platform/tests/support/build_paths.h"

namespace {

using namespace helpdoctest;

class Sample : public HelpdocTest {
 protected:
  // The build folder is the installation: lib/vnembra5.vr, lib/helpdocs.
  void beforeStart() override { ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1); }
};

std::string text(const vstr *s) { return s ? std::string(s, vstrLength(s)) : std::string(); }
std::string stringAt(vresource h, const char *tag) {
  vstrGuard s(vstrFromScribe(vresourceGetScribe(h, N(tag)), nullptr));
  return text(s.get());
}

TEST_F(Sample, EveryDocumentLinkKeywordAndImageOfTheInstalledSetResolves) {
  Live before;
  // The documents may name the server's core images, which it registers
  // from its resource file (lib/vmarlok.vr, "Core Images") before reading
  // help: registered here the same way.
  {
    Opened server(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/vmarlok.vr");
    vresource core = vresourceGet(server.root, N("Core Images"));
    for (uint32_t i = 0; i < vresourceCount(core); i++) {
      const vname *tag = nullptr;
      vresource entry = vresourceGetNth(core, i, &tag);
      helpdocRegisterImage(tag, vimageLoad(entry));
    }
  }
  Opened file(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/vmarlok.vhs");
  vguard<helpdsSet, helpdsDestroySet> set(helpdsReadSetResource(file.root));
  EXPECT_EQ(text(set.get()->name), "Help Server");
  vguard<helpdsSet, helpdsDestroySet> flat(helpdsFlattenSet(set.get()));
  ASSERT_EQ(flat.get()->count, 3);

  // Each entry names an installed file by path; its name is its title.
  std::map<std::string, helpdocDocument *> documents;
  std::vector<vresource> roots;
  for (int32_t i = 0; i < flat.get()->count; i++) {
    helpdsEntry *entry = flat.get()->entries[i];
    ASSERT_EQ(entry->referenceType, helpdsPATH);
    roots.push_back(vresourceOpenFile(entry->value.path, vfsOPEN_READ_ONLY));
    helpdocDocument *document = helpdocOpen(roots.back());
    EXPECT_EQ(text(helpdsGetEntryName(entry)), text(document->title));
    helpdocLoadNodes(document);
    helpdocLoadContexts(document);
    helpdocLoadKeywords(document);
    helpdocLoadFonts(document);
    documents[text(document->title)] = document;
  }
  EXPECT_EQ(documents.size(), 3u);

  int links = 0, images = 0, keywords = 0;
  for (auto &[title, document] : documents) {
    vresource texts = vresourceGet(vresourceGet(document->resource, N("NodeBlock")), N("NodeTexts"));
    for (int32_t node = 0; node < document->nodeCount; node++) {
      vresource nodeText = vresourceGetElement(texts, uint32_t(node));
      vresource list, inline_;
      if (vresourceTestGet(nodeText, N("LinkList"), &list)) {
        for (uint32_t i = 0; i < vresourceCount(list); i++, links++) {
          vresource link = vresourceGetElement(list, i);
          helpdocDocument *target = document;
          if (vresourceGetInteger(link, N("LinkType")) == 2) {
            auto found = documents.find(stringAt(link, "Document"));
            ASSERT_NE(found, documents.end()) << title << ": " << stringAt(link, "Document");
            target = found->second;
          }
          EXPECT_NE(helpdocFindContext(target, stringAt(link, "Context").c_str()), nullptr)
              << title << ": " << stringAt(link, "Context");
        }
      }
      if (vresourceTestGet(nodeText, N("Image"), &inline_)) {
        vresource names = vresourceGet(inline_, N("Name"));
        for (uint32_t i = 0; i < vresourceCount(names); i++, images++) {
          EXPECT_NE(helpdocFindImage(document, vresourceGetElementTag(names, i)), nullptr) << title;
        }
      }
    }
    for (int32_t k = 0; k < document->keywordCount; k++, keywords++) {
      const helpdocKeyword &keyword = document->keywordRecords[k];
      int32_t count = 0;
      const int32_t *nodes = helpdocFindKeyword(document, keyword.name, &count);
      EXPECT_GT(count, 0) << keyword.name;
      for (int32_t n = 0; n < count; n++) EXPECT_LT(nodes[n], document->nodeCount);
    }
  }
  EXPECT_GE(links, 10);
  EXPECT_GE(images, 1);
  EXPECT_GT(keywords, 10);
  for (auto &entry : documents) helpdocClose(entry.second);
  for (vresource root : roots) vresourceCloseFile(root);
  flat.reset();
  set.reset();
  EXPECT_EQ(Live().documents, before.documents);
  EXPECT_EQ(Live().entries, before.entries);
}

// The demo client's set names the sample documents by title, as the
// server's own set does: flattened, the same installed files in the same
// order.
TEST_F(Sample, TheDemoClientsSetNamesTheSampleDocuments) {
  auto flattened = [](const char *name) {
    Opened file(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/" + name);
    vguard<helpdsSet, helpdsDestroySet> set(helpdsReadSetResource(file.root));
    vguard<helpdsSet, helpdsDestroySet> flat(helpdsFlattenSet(set.get()));
    std::vector<std::pair<std::string, std::string>> entries;
    for (int32_t i = 0; i < flat.get()->count; i++) {
      helpdsEntry *entry = flat.get()->entries[i];
      EXPECT_EQ(entry->referenceType, helpdsPATH) << name;
      vstrGuard path(entry->referenceType == helpdsPATH ? vfsPathToString(entry->value.path) : nullptr);
      entries.emplace_back(text(helpdsGetEntryName(entry)), text(path.get()));
    }
    return entries;
  };
  std::vector<std::pair<std::string, std::string>> demo = flattened("helpdemo.vhs");
  ASSERT_EQ(demo.size(), 3u);
  EXPECT_EQ(demo[0].first, "Using Help");
  EXPECT_EQ(demo, flattened("vmarlok.vhs"));
}

}  // namespace
