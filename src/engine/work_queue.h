// First-in first-out queue between threads with one lock for each end, so a
// producer and a consumer never wait for each other. The node after the dummy
// head holds the oldest item.
#pragma once

#include <atomic>
#include <mutex>

template <class T>
class CTMultiThreadSingleQueue {
public:
    CTMultiThreadSingleQueue() : m_pHead(new Node()), m_pTail(m_pHead) {}
    CTMultiThreadSingleQueue(const CTMultiThreadSingleQueue&) = delete;
    CTMultiThreadSingleQueue& operator=(const CTMultiThreadSingleQueue&) = delete;
    virtual ~CTMultiThreadSingleQueue()
    {
        Clear();
        delete m_pHead;
    }

    bool Push(T item)
    {
        Node* node = new Node();  // complete before it is linked
        node->value = std::move(item);
        std::lock_guard<std::mutex> guard(m_csTail);
        // When the queue is empty the tail is the dummy whose pNext a Pop may be
        // reading right now under the other lock: publish with release.
        m_pTail->pNext.store(node, std::memory_order_release);
        m_pTail = node;
        OnPush();
        return true;
    }

    bool Pop(T& out)
    {
        Node* old;
        {
            std::lock_guard<std::mutex> guard(m_csHead);
            old = m_pHead;
            Node* next = old->pNext.load(std::memory_order_acquire);
            if (next == nullptr)
                return false;
            out = next->value;
            m_pHead = next;  // next becomes the new dummy
            OnPop();
        }
        delete old;
        return true;
    }

    void Clear()
    {
        T item;
        while (Pop(item)) {
        }
    }

    long Count() const { return m_nCount.load(); }

protected:
    virtual void OnPush() { m_nCount.fetch_add(1); }
    virtual void OnPop() { m_nCount.fetch_sub(1); }

private:
    struct Node {
        std::atomic<Node*> pNext{nullptr};
        T value{};
    };

    std::mutex m_csHead;
    std::mutex m_csTail;
    Node* m_pHead;
    Node* m_pTail;
    std::atomic<long> m_nCount{0};
};
