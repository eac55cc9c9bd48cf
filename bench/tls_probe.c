/* The OpenSSL part of probing TLS endpoints, and nothing else, in one thread:
 * the yardstick for zarncertreport's cost per probe and its rate.
 *
 * One SSL_CTX for the run (every version from TLS 1.0, security level 0, no
 * verification, every cipher suite, no session cache); per probe a non-blocking
 * socket, an SSL over two memory BIOs whose bytes this loop moves to and from
 * the socket, SNI set, SSL_connect until done, the peer's chain read (i2d of
 * each certificate), close_notify sent, the socket closed. N probes over the
 * ADDR:PORT targets in turn, at most K in flight, all driven by one poll().
 * With -m smtp each probe first says EHLO and STARTTLS, reading the server's
 * replies by line.
 *
 *   zcu_tls_probe [-n N] [-k K] [-s SNI] [-t MS] [-m smtp] ADDR:PORT... | -f
 * FILE
 *
 * Prints one line: probes, failures, wall time, probes a second, and the
 * process's CPU (user + sys, getrusage) per probe. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kBuffer = 16384 };

struct probe {
  int fd; /* -1: a free slot */
  int connected;
  int smtp; /* 1 greeting, 2 EHLO sent, 3 STARTTLS sent; 0 TLS */
  char line[4096];
  size_t line_len;
  int shutting_down; /* close_notify queued: done once it is sent */
  SSL* ssl;
  BIO* rbio; /* bytes from the server, which SSL reads */
  BIO* wbio; /* bytes SSL wrote, for the server */
  char out[kBuffer];
  size_t out_len, out_sent;
  double deadline;
};

static struct sockaddr_in* targets;
static size_t target_count;
static size_t chain_bytes;
static int smtp_mode;

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void add_target(const char* text) {
  const char* colon = strrchr(text, ':');
  if (colon == NULL) {
    fprintf(stderr, "tls_probe: no port in %s\n", text);
    exit(2);
  }
  char host[64];
  size_t n = (size_t)(colon - text);
  if (n >= sizeof host)
    exit(2);
  memcpy(host, text, n);
  host[n] = '\0';
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(colon + 1));
  if (inet_pton(AF_INET, host, &a.sin_addr) != 1) {
    fprintf(stderr, "tls_probe: not an IPv4 address: %s\n", host);
    exit(2);
  }
  struct sockaddr_in* more =
      realloc(targets, (target_count + 1) * sizeof *targets);
  if (more == NULL)
    exit(1);
  targets = more;
  targets[target_count++] = a;
}

static void end_probe(struct probe* p) {
  if (p->ssl != NULL)
    SSL_free(p->ssl); /* frees both BIOs */
  p->ssl = NULL;
  close(p->fd);
  p->fd = -1;
}

static int start_probe(struct probe* p, SSL_CTX* ctx, const char* sni,
                       const struct sockaddr_in* to, double timeout) {
  memset(p, 0, sizeof *p);
  p->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (p->fd < 0)
    return 0;
  p->deadline = now_seconds() + timeout;
  if (connect(p->fd, (const struct sockaddr*)to, sizeof *to) != 0 &&
      errno != EINPROGRESS) {
    close(p->fd);
    p->fd = -1;
    return 0;
  }
  p->ssl = SSL_new(ctx);
  p->rbio = BIO_new(BIO_s_mem());
  p->wbio = BIO_new(BIO_s_mem());
  SSL_set_bio(p->ssl, p->rbio, p->wbio);
  if (sni != NULL)
    SSL_set_tlsext_host_name(p->ssl, sni);
  SSL_set_connect_state(p->ssl);
  p->smtp = smtp_mode;
  return 1;
}

/* Sends what SSL wrote. Returns -1 on an error, else whether bytes wait. */
static int flush(struct probe* p) {
  for (;;) {
    if (p->out_sent == p->out_len) {
      int n = BIO_read(p->wbio, p->out, sizeof p->out);
      if (n <= 0)
        return 0;
      p->out_len = (size_t)n;
      p->out_sent = 0;
    }
    ssize_t sent = send(p->fd, p->out + p->out_sent, p->out_len - p->out_sent,
                        MSG_NOSIGNAL);
    if (sent < 0)
      return errno == EAGAIN || errno == EWOULDBLOCK ? 1 : -1;
    p->out_sent += (size_t)sent;
  }
}

static void read_chain(SSL* ssl) {
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  for (int i = 0; i < sk_X509_num(chain); i++) {
    unsigned char* der = NULL;
    int n = i2d_X509(sk_X509_value(chain, i), &der);
    if (n > 0)
      chain_bytes += (size_t)n;
    OPENSSL_free(der);
  }
}

static void queue_text(struct probe* p, const char* text) {
  p->out_len = strlen(text);
  p->out_sent = 0;
  memcpy(p->out, text, p->out_len);
}

/* Takes the server's bytes in the SMTP dialogue, a line at a time. Returns
 * -1 on a refusal or an overlong line, else 0. */
static int smtp_feed(struct probe* p, const char* in, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (p->line_len == sizeof p->line)
      return -1;
    p->line[p->line_len++] = in[i];
    if (in[i] != '\n')
      continue;
    int last = p->line_len >= 4 && p->line[3] != '-'; /* "250-" goes on */
    int code = atoi(p->line);
    p->line_len = 0;
    if (!last)
      continue;
    if (p->smtp == 1 && code == 220)
      queue_text(p, "EHLO bench.test\r\n");
    else if (p->smtp == 2 && code == 250)
      queue_text(p, "STARTTLS\r\n");
    else if (p->smtp == 3 && code == 220)
      p->smtp = -1; /* TLS next */
    else
      return -1;
    p->smtp++;
  }
  return 0;
}

/* Advances a probe after poll said its socket is ready. Returns 1 while it
 * runs, 0 when it ended well, -1 when it failed. */
static int step(struct probe* p, short revents) {
  if (!p->connected) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(p->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
      return -1;
    p->connected = 1;
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char in[kBuffer];
    for (;;) {
      ssize_t n = recv(p->fd, in, sizeof in, 0);
      if (n > 0) {
        if (p->smtp == 0)
          BIO_write(p->rbio, in, (int)n);
        else if (smtp_feed(p, in, (size_t)n) != 0)
          return -1;
        continue;
      }
      if (n == 0) {
        if (p->shutting_down)
          return 0;
        if (p->smtp != 0)
          return -1;
        BIO_set_mem_eof_return(p->rbio, 0); /* SSL sees the close */
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return p->shutting_down ? 0 : -1;
      }
      break;
    }
  }
  if (p->smtp != 0)
    return flush(p) < 0 ? -1 : 1;
  if (p->shutting_down) {
    int pending = flush(p);
    return pending == 1 ? 1 : 0;
  }
  int r = SSL_connect(p->ssl);
  if (r == 1) {
    read_chain(p->ssl);
    SSL_shutdown(p->ssl);
    p->shutting_down = 1;
    int pending = flush(p);
    return pending == 1 ? 1 : 0;
  }
  int e = SSL_get_error(p->ssl, r);
  if (flush(p) < 0)
    return -1;
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
    return 1;
  ERR_clear_error();
  return -1;
}

static double cpu_seconds(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 +
         (double)u.ru_stime.tv_sec + (double)u.ru_stime.tv_usec / 1e6;
}

int main(int argc, char** argv) {
  long n = 100, k = 1;
  const char* sni = NULL;
  double timeout = 10;
  int opt;
  while ((opt = getopt(argc, argv, "n:k:s:t:f:m:")) != -1) {
    if (opt == 'n')
      n = atol(optarg);
    else if (opt == 'k')
      k = atol(optarg);
    else if (opt == 's')
      sni = optarg;
    else if (opt == 'm' && strcmp(optarg, "smtp") == 0)
      smtp_mode = 1;
    else if (opt == 't')
      timeout = atof(optarg) / 1000;
    else if (opt == 'f') {
      FILE* f = fopen(optarg, "r");
      if (f == NULL)
        return 2;
      char line[128];
      while (fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] != '\0' && line[0] != '#')
          add_target(line);
      }
      fclose(f);
    } else {
      fprintf(stderr,
              "usage: zcu_tls_probe [-n N] [-k K] [-s SNI] [-t MS] [-m smtp] "
              "ADDR:PORT... | -f FILE\n");
      return 2;
    }
  }
  for (int i = optind; i < argc; i++)
    add_target(argv[i]);
  if (target_count == 0 || n < 1 || k < 1)
    return 2;

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, NULL);
  SSL_CTX_set_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT |
                               SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_cipher_list(
      ctx, "ALL:@SECLEVEL=0"); /* as many suites offered as the report's */

  struct probe* slots = calloc((size_t)k, sizeof *slots);
  struct pollfd* fds = calloc((size_t)k, sizeof *fds);
  for (long i = 0; i < k; i++)
    slots[i].fd = -1;
  long started = 0, done = 0, failed = 0, running = 0;
  double start = now_seconds();
  while (done < n) {
    for (long i = 0; i < k && started < n; i++) {
      if (slots[i].fd >= 0)
        continue;
      if (start_probe(&slots[i], ctx, sni,
                      &targets[started % (long)target_count], timeout)) {
        running++;
      } else {
        failed++;
        done++;
      }
      started++;
    }
    if (running == 0)
      continue;
    nfds_t used = 0;
    for (long i = 0; i < k; i++) {
      struct probe* p = &slots[i];
      fds[i].fd = p->fd; /* a negative descriptor is ignored */
      fds[i].events = 0;
      fds[i].revents = 0;
      if (p->fd < 0)
        continue;
      used++;
      fds[i].events =
          (short)(!p->connected || p->out_sent < p->out_len ? POLLOUT : 0);
      if (p->connected)
        fds[i].events |= POLLIN;
    }
    if (used == 0)
      continue;
    if (poll(fds, (nfds_t)k, 100) < 0 && errno != EINTR)
      return 1;
    double t = now_seconds();
    for (long i = 0; i < k; i++) {
      struct probe* p = &slots[i];
      if (p->fd < 0)
        continue;
      int r = 1;
      if (fds[i].revents != 0)
        r = step(p, fds[i].revents);
      else if (t > p->deadline)
        r = -1;
      if (r == 1)
        continue;
      if (r < 0)
        failed++;
      end_probe(p);
      running--;
      done++;
    }
  }
  double wall = now_seconds() - start;
  double cpu = cpu_seconds();
  printf(
      "probes %ld failed %ld wall %.3f s rate %.1f /s cpu %.3f s cpu_per_probe "
      "%.3f ms chain_bytes %zu\n",
      n, failed, wall, (double)n / wall, cpu, cpu * 1000 / (double)n,
      chain_bytes / (size_t)(n - failed > 0 ? n - failed : 1));
  free(slots);
  free(fds);
  free(targets);
  SSL_CTX_free(ctx);
  return failed == 0 ? 0 : 1;
}
