// Constraint trees of help domains: the node pool, construction,
// destruction and normalisation.
#include "helpdoc/vhelpdomain.h"

#include <utility>

#include "helpdoc/vhelpdomain_int.h"
#include "helpdoc/vhelpdomain_testing.h"

#include "helpdoc/vhelpdoc_int.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"

namespace {

struct ConstraintModule {
  vpool *pool;  // hdomainConstraint records
};
ConstraintModule module;

void stopModule() {
  if (module.pool) vpoolDestroy(module.pool);
  module = ConstraintModule{};
}

vpool *pool() {
  if (!module.pool) {
    module.pool = vpoolCreate(sizeof(hdomainConstraint));
    // Interned for those who name the node kinds; nothing here reads them.
    vnameInternLiteral("Constraint Type");
    vnameInternLiteral("Not");
    vnameInternLiteral("Keyword");
    vmoduleAddExitHandler(stopModule);
  }
  return module.pool;
}

hdomainConstraint *newNode(int32_t type) {
  auto *node = static_cast<hdomainConstraint *>(vpoolAlloc(pool()));
  node->type = type;
  node->left.node = nullptr;
  node->right = nullptr;
  return node;
}

bool knownType(int32_t type) { return type >= hdomainKEYWORD && type <= hdomainOR; }

// Raises unless every node of the tree has a known type.
void checkTypes(const hdomainConstraint *node) {
  while (node) {
    if (!knownType(node->type)) helpdocRaiseArg("destroying an unknown constraint type");
    if (node->type == hdomainKEYWORD) return;
    if (node->type == hdomainNOT) {
      node = node->left.node;
      continue;
    }
    checkTypes(node->left.node);
    node = node->right;
  }
}

// Frees a tree whose types are all known.
void freeTree(hdomainConstraint *node) {
  while (node) {
    hdomainConstraint *next = nullptr;
    if (node->type == hdomainKEYWORD) {
      vstrDestroy(node->left.keyword);
    } else if (node->type == hdomainNOT) {
      next = node->left.node;
    } else {
      freeTree(node->left.node);
      next = node->right;
    }
    vpoolFree(module.pool, node);
    node = next;
  }
}

// Replaces a same-type operand that holds only a left operand by that
// operand, freeing the emptied node.
void liftSingle(hdomainConstraint *parent, hdomainConstraint **slot) {
  hdomainConstraint *child = *slot;
  if (child && child->type == parent->type && !child->right) {
    *slot = child->left.node;
    child->left.node = nullptr;
    vpoolFree(module.pool, child);
  }
}

}  // namespace

hdomainConstraint *hdomainCreateKeywordConstraint(vscribe *keyword) {
  vstrGuard copy(vstrFromScribe(keyword, nullptr));
  hdomainConstraint *node = newNode(hdomainKEYWORD);
  node->left.keyword = copy.release();
  return node;
}

hdomainConstraint *hdomainCreateAndConstraint(hdomainConstraint *left, hdomainConstraint *right) {
  hdomainConstraint *node = newNode(hdomainAND);
  node->left.node = left;
  node->right = right;
  return node;
}

hdomainConstraint *hdomainCreateOrConstraint(hdomainConstraint *left, hdomainConstraint *right) {
  hdomainConstraint *node = newNode(hdomainOR);
  node->left.node = left;
  node->right = right;
  return node;
}

hdomainConstraint *hdomainCreateConstraint(int32_t type) { return newNode(type); }

void hdomainDestroyConstraint(hdomainConstraint *node) {
  if (!node) return;
  checkTypes(node);
  freeTree(node);
}

void hdomainNormalizeConstraint(hdomainConstraint *node) {
  while (node && node->type == hdomainNOT) node = node->left.node;
  if (!node || (node->type != hdomainAND && node->type != hdomainOR)) return;
  if (node->right) hdomainNormalizeConstraint(node->right);
  if (node->left.node) {
    hdomainNormalizeConstraint(node->left.node);
  } else {
    node->left.node = node->right;
    node->right = nullptr;
  }
  liftSingle(node, &node->right);
  liftSingle(node, &node->left.node);
  // Lifting a same-type child that had no operand at all can empty the
  // left side beside a right operand (Or(Or(none, none), x)): that operand
  // moves left too, and is lifted in turn, so that a node with one operand
  // always holds it on the left.
  while (!node->left.node && node->right) {
    node->left.node = std::exchange(node->right, nullptr);
    liftSingle(node, &node->left.node);
  }
}

void hdomainDestroyConstraintTree(hdomainConstraint *node) { freeTree(node); }

size_t hdomainCountConstraints(void) { return module.pool ? vpoolCountInUse(module.pool) : 0; }
