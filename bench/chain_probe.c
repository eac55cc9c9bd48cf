/* The OpenSSL part of judging a presented chain, and nothing else: the
 * yardstick for zarncertreport's chain judgement (bench/chain_judge.cpp does
 * the same with the judgement).
 *
 * Reads the anchors into one store (X509_STORE_load_file) and the chain (PEM,
 * the leaf first, the rest untrusted), takes one clock reading, then N times:
 * a context over the store and the untrusted stack, the TLS-server purpose,
 * trusted-first, that time, the host name when one is given, and
 * X509_verify_cert, as a client verifies a server's chain.
 *
 *   zcu_chain_probe ANCHORS CHAIN N [HOST]
 *
 * Prints the last verification's result. */
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  X509_STORE* store = X509_STORE_new();
  if (store == NULL || X509_STORE_load_file(store, argv[1]) != 1) return 1;
  BIO* in = BIO_new_file(argv[2], "r");
  if (in == NULL) return 1;
  X509* leaf = PEM_read_bio_X509(in, NULL, NULL, NULL);
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  X509* x;
  while ((x = PEM_read_bio_X509(in, NULL, NULL, NULL)) != NULL) sk_X509_push(untrusted, x);
  BIO_free(in);
  if (leaf == NULL || untrusted == NULL) return 1;
  const long n = atol(argv[3]);
  const time_t now = time(NULL);
  int ok = 0, error = 0;
  for (long i = 0; i < n; i++) {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (ctx == NULL || X509_STORE_CTX_init(ctx, store, leaf, untrusted) != 1 ||
        X509_STORE_CTX_set_default(ctx, "ssl_server") != 1)
      return 1;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_time(param, now);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_TRUSTED_FIRST);
    if (argc == 5) X509_VERIFY_PARAM_set1_host(param, argv[4], 0);
    ok = X509_verify_cert(ctx);
    error = X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
  }
  printf("%s: %s\n", ok == 1 ? "ok" : "failed", X509_verify_cert_error_string(error));
  sk_X509_pop_free(untrusted, X509_free);
  X509_free(leaf);
  X509_STORE_free(store);
  return 0;
}
