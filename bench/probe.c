/* The library's part of validate, and nothing else: read the file, parse
 * every certificate with PEM_read_bio_X509 from one memory BIO, keep them
 * all, and compare both dates of each with the current time. */
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* f = fopen(argv[1], "rb");
  if (f == NULL) return 1;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  if (text == NULL || fread(text, 1, (size_t)size, f) != (size_t)size) return 1;
  fclose(f);
  BIO* bio = BIO_new_mem_buf(text, (int)size);
  STACK_OF(X509)* certs = sk_X509_new_null();
  X509* x;
  while ((x = PEM_read_bio_X509(bio, NULL, NULL, NULL)) != NULL) sk_X509_push(certs, x);
  int ok = sk_X509_num(certs) > 0;
  for (int i = 0; i < sk_X509_num(certs); i++) {
    time_t now = time(NULL);
    X509* c = sk_X509_value(certs, i);
    ok = ok && X509_cmp_time(X509_get0_notBefore(c), &now) == -1 &&
         X509_cmp_time(X509_get0_notAfter(c), &now) == 1;
  }
  sk_X509_pop_free(certs, X509_free);
  BIO_free(bio);
  free(text);
  return ok ? 0 : 1;
}
