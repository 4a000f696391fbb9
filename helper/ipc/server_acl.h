// The access list: which users, or users of which groups, the server admits, and whether their
// clients are read-only. It starts with root and the server's own user.
#pragma once

#include <sys/types.h>

#include "helper/vesk.h"

// Entry flags: read-only clients; the id is a group id.
#define SERVER_ACL_READONLY 0x1
#define SERVER_ACL_GROUP 0x2

void server_acl_init(void);
int server_acl_find(u_int id, int flags);
void server_acl_allow(u_int id, int flags);
void server_acl_deny(u_int id, int flags);
void server_acl_allow_write(u_int id, int flags);
void server_acl_deny_write(u_int id, int flags);
void server_acl_display(struct cmdq_item *item);
int server_acl_join(struct client *c);
